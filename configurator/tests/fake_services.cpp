// The fake service manager's scripts.
#include "fake_services.h"

#include <sys/stat.h>

#include <fstream>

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
