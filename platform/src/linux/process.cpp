// Running a child program with posix_spawn: standard input from /dev/null, standard output
// and standard error captured through pipes, read together with poll so neither can block.
#include "tarq/platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix_handles.h"

extern char** environ;

namespace tarq::platform {
namespace {

using Fd = posix::UniqueFd;

// Reads the child's standard output and error together, so that neither pipe can fill up.
void ReadBoth(int out_fd, int err_fd, ProcessResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

Expected<ProcessResult> RunProcess(const std::vector<std::string>& argv,
                                   const ProcessOptions& options) {
  if (argv.empty()) return Error("no program to run");
  posix::SpawnFileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  Fd out_r, err_r;
  {
    Fd out_w, err_w;
    if (options.capture_output) {
      int out_pipe[2], err_pipe[2];
      if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Error(std::strerror(errno));
      out_r = Fd(out_pipe[0]), out_w = Fd(out_pipe[1]);
      if (::pipe2(err_pipe, O_CLOEXEC) != 0) return Error(std::strerror(errno));
      err_r = Fd(err_pipe[0]), err_w = Fd(err_pipe[1]);
      posix_spawn_file_actions_adddup2(actions.get(), out_w.get(), 1);
      posix_spawn_file_actions_adddup2(actions.get(), err_w.get(), 2);
    } else {
      posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    posix::CleanSignalsAttr attr;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
    if (rc != 0) return Error("exec: \"" + argv[0] + "\": " + std::strerror(rc));
    // The write ends close here, so the reads below end when the child's output does.
    out_w.reset();
    err_w.reset();

    ProcessResult result;
    if (options.capture_output) ReadBoth(out_r.get(), err_r.get(), result);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return Error(std::string("wait: ") + std::strerror(errno));
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }
}

}  // namespace tarq::platform
