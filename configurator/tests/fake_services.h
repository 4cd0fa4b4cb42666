// A stand-in service manager for the configurator's tests: a fake "systemctl" and a fake
// service program "TARQAPI" (shell scripts) that share a state file and log their calls.
#pragma once

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tarq::config::testing {

// The service's hello route as the configurator probes it after a start: every connection to
// 127.0.0.1 at port() is answered 200, until the object is destroyed.
class FakeHello {
 public:
  FakeHello();
  ~FakeHello();
  FakeHello(const FakeHello&) = delete;
  FakeHello& operator=(const FakeHello&) = delete;
  const std::string& port() const { return port_; }

 private:
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::string port_;
  std::thread thread_;
};

class FakeServices {
 public:
  // Writes the fake systemctl into `dir`, and the fake TARQAPI into `install_dir`.
  FakeServices(const std::filesystem::path& dir, const std::filesystem::path& install_dir);

  std::string systemctl() const { return systemctl_.string(); }
  // The calls so far, one line each: "systemctl status TARQAPI ..." or "TARQAPI start".
  std::vector<std::string> Calls() const;
  void SetActive(bool active) const;

 private:
  std::filesystem::path log_, state_, systemctl_;
};

}  // namespace tarq::config::testing
