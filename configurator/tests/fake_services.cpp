// The fake service manager's scripts.
#include "fake_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace tarq::config::testing {
namespace {

void WriteScript(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

}  // namespace

FakeServices::FakeServices(const std::filesystem::path& dir,
                           const std::filesystem::path& install_dir)
    : log_(dir / "calls.log"), state_(dir / "state"), systemctl_(dir / "systemctl") {
  std::ofstream(log_).flush();
  SetActive(false);
  WriteScript(
      systemctl_,
      "#!/bin/sh\n"
      "echo \"systemctl $*\" >> '" +
          log_.string() +
          "'\n"
          "echo '● TARQAPI.service - TARQ api'\n"
          "echo '     Loaded: loaded (/etc/systemd/system/TARQAPI.service; enabled)'\n"
          "if [ \"$(cat '" +
          state_.string() +
          "')\" = active ]; then\n"
          "  echo '     Active: active (running) since Wed 2026-12-16 11:00:00 UTC; 1s ago'\n"
          "  exit 0\n"
          "fi\n"
          "echo '     Active: inactive (dead)'\n"
          "exit 3\n");
  WriteScript(install_dir / "TARQAPI",
              "#!/bin/sh\n"
              "echo \"TARQAPI $*\" >> '" +
                  log_.string() +
                  "'\n"
                  "case \"$1\" in\n"
                  "  start) echo active > '" +
                  state_.string() +
                  "' ;;\n"
                  "  stop) echo inactive > '" +
                  state_.string() +
                  "' ;;\n"
                  "esac\n");
}

FakeHello::FakeHello() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::pipe(stop_) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("FakeHello: cannot listen");
  port_ = std::to_string(ntohs(address.sin_port));
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      char request[1024];
      (void)::recv(client, request, sizeof request, 0);
      static constexpr char kAnswer[] =
          "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
      ::close(client);
    }
  });
}

FakeHello::~FakeHello() {
  if (thread_.joinable()) {
    (void)::write(stop_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> FakeServices::Calls() const {
  std::vector<std::string> calls;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

void FakeServices::SetActive(bool active) const {
  std::ofstream(state_) << (active ? "active\n" : "inactive\n");
}

}  // namespace tarq::config::testing
