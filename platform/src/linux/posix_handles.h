// Owners of the POSIX handles that starting child programs needs: a file descriptor and the
// file actions and attributes of posix_spawn.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <utility>

namespace tarq::platform::posix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&a_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&a_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

// Attributes that give the child an empty signal mask and default SIGPIPE handling, whatever
// signals the starting thread blocks (the service blocks its stop signals in every thread).
class CleanSignalsAttr {
 public:
  CleanSignalsAttr() {
    posix_spawnattr_init(&a_);
    sigset_t none, pipe_only;
    sigemptyset(&none);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    posix_spawnattr_setsigmask(&a_, &none);
    posix_spawnattr_setsigdefault(&a_, &pipe_only);
    posix_spawnattr_setflags(&a_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~CleanSignalsAttr() { posix_spawnattr_destroy(&a_); }
  CleanSignalsAttr(const CleanSignalsAttr&) = delete;
  CleanSignalsAttr& operator=(const CleanSignalsAttr&) = delete;
  posix_spawnattr_t* get() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

}  // namespace tarq::platform::posix
