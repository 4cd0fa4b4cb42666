// The service wrapper on Linux, over systemd and systemctl (see service.h).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "service_log.h"
#include "systemd_library.h"
#include "tarq/platform/host.h"
#include "tarq/platform/process.h"
#include "tarq/platform/registry.h"
#include "tarq/platform/service.h"

namespace tarq::platform::service {
namespace fs = std::filesystem;
namespace {

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

fs::path UnitPath(const Config& c) {
  return fs::path(Env("TARQ_SYSTEMD_UNIT_DIR", "/etc/systemd/system")) / (c.Name + ".service");
}

bool UnderSystemd() { return std::getenv("NOTIFY_SOCKET") != nullptr; }

// Tells systemd `state`; a failure is written to standard error, which the journal keeps.
void Notify(const char* state) {
  const Expected<SystemdLibrary>& systemd = Systemd();
  const int rc = systemd ? systemd->notify(0, state) : 0;
  if (!systemd || rc < 0) {
    std::cerr << "sd_notify \"" << state
              << "\": " << (systemd ? std::strerror(-rc) : systemd.error().text()) << std::endl;
  }
}

// Runs systemctl; a non-zero exit is a failure with systemctl's own message.
Expected<std::string> Systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), Env("TARQ_SYSTEMCTL", "systemctl"));
  auto r = RunProcess(args);
  if (!r) return r.error();
  if (r->exit_code != 0) {
    std::string text = !r->errors.empty() ? r->errors : r->output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty())
      text = args[0] + " " + args[1] + ": exit status " + std::to_string(r->exit_code);
    return Error(text);
  }
  return r->output;
}

// "active", "inactive", "failed", ... as systemctl reports it.
std::string ActiveState(const Config& c) {
  auto r = RunProcess({Env("TARQ_SYSTEMCTL", "systemctl"), "is-active", c.Name});
  if (!r) return "unknown";
  std::string s = r->output;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "unknown" : s;
}

// The executable's path for ExecStart=, quoted where needed as an image path is. systemd
// expands "%" specifiers anywhere on the line, so "%" is doubled (systemd.unit(5)); "$" needs
// nothing, as variables are not expanded in the program's own path.
std::string ExecPath(const std::string& s) {
  std::string out;
  const bool quoted = s.empty() || s.find_first_of(" \t\"\\") != std::string::npos;
  if (quoted) out += '"';
  for (char ch : s) {
    if (quoted && (ch == '"' || ch == '\\')) out += '\\';
    if (ch == '%') out += '%';
    out += ch;
  }
  if (quoted) out += '"';
  return out;
}

class JournalLogger final : public Logger {
 public:
  explicit JournalLogger(std::string id) : id_("SYSLOG_IDENTIFIER=" + std::move(id)) {}
  // Information entries carry event id 1, warnings 2, errors 3, as on the Windows event log.
  MaybeError Info(std::string_view t) override { return Send(LOG_INFO, 1, t); }
  MaybeError Warning(std::string_view t) override { return Send(LOG_WARNING, 2, t); }
  MaybeError Error(std::string_view t) override { return Send(LOG_ERR, 3, t); }

 private:
  MaybeError Send(int priority, int event_id, std::string_view text) {
    const Expected<SystemdLibrary>& systemd = Systemd();
    if (!systemd) return tarq::Error("journal: " + systemd.error().text());
    std::string message(text);
    int rc = systemd->journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", priority,
                                   "TARQ_EVENT_ID=%i", event_id, id_.c_str(), nullptr);
    if (rc < 0) return tarq::Error(std::string("journal: ") + std::strerror(-rc));
    return std::nullopt;
  }
  std::string id_;
};

// Waits for one of the given signals, which are blocked in every thread beforehand.
int WaitForSignal(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

}  // namespace

bool Interactive() { return !UnderSystemd() && ::isatty(STDIN_FILENO) == 1; }

Expected<std::unique_ptr<Service>> Service::New(Interface& program, Config config) {
  if (config.Name.empty()) return tarq::Error("no service name");
  return std::unique_ptr<Service>(new Service(program, std::move(config)));
}

Expected<std::unique_ptr<Logger>> Service::SystemLogger() {
  if (UnderSystemd()) return std::unique_ptr<Logger>(std::make_unique<JournalLogger>(config_.Name));
  return detail::ConsoleLog();
}

MaybeError Service::Run() {
  if (!UnderSystemd() && !Interactive())
    return tarq::Error("The service process could not connect to the service controller.");
  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  if (UnderSystemd()) {
    Notify("STATUS=Start pending");
    if (auto err = program_.Start(*this)) return err;
    Notify("READY=1\nSTATUS=Running");
    WaitForSignal({SIGTERM, SIGINT});
    Notify("STOPPING=1");
    if (auto err = program_.Stop(*this)) return err;
    return std::nullopt;
  }
  if (auto err = program_.Start(*this)) return err;
  // Ctrl+C is SIGINT; Ctrl+Break maps to SIGQUIT (Ctrl+\).
  WaitForSignal({SIGINT, SIGQUIT, SIGTERM});
  return program_.Stop(*this);
}

void Service::Fail(int exit_code) {
  std::fflush(nullptr);
  _exit(exit_code);
}

MaybeError Service::Install() {
  fs::path unit = UnitPath(config_);
  std::error_code ec;
  if (fs::exists(unit, ec)) return tarq::Error("service " + config_.Name + " already exists");
  auto exe = ExecutablePath();
  if (!exe) return exe.error();
  {
    // After a crash systemd starts the service again, as its own start-up recovery would; a
    // service that refused its configuration is not (it would refuse again every 5 s). The
    // descriptor limit leaves room for many connections beside the database's files (systemd's
    // default soft limit is 1024).
    std::ofstream out(unit, std::ios::trunc);
    out << "[Unit]\nDescription=" << config_.Description << "\n\n[Service]\nType=notify\n"
        << "ExecStart=" << ExecPath(*exe) << "\n"
        << "Restart=on-failure\nRestartSec=5\nRestartPreventExitStatus="
        << kRefusedConfigurationExitStatus << "\nLimitNOFILE=65536\n\n[Install]\n"
        << "WantedBy=multi-user.target\n";
    out.close();
    if (!out) return tarq::Error("cannot write " + unit.string());
  }
  auto undo = [&]() {
    fs::remove(unit, ec);
    (void)Systemctl({"daemon-reload"});
  };
  if (auto r = Systemctl({"daemon-reload"}); !r) {
    undo();
    return r.error();
  }
  if (auto r = Systemctl({"enable", config_.Name}); !r) {
    undo();
    return r.error();
  }
  if (auto err = detail::AddEventSource(config_.Name)) {
    (void)Systemctl({"disable", config_.Name});
    undo();
    return err;
  }
  return std::nullopt;
}

MaybeError Service::Uninstall() {
  fs::path unit = UnitPath(config_);
  std::error_code ec;
  if (!fs::exists(unit, ec)) return tarq::Error("service " + config_.Name + " is not installed");
  if (auto r = Systemctl({"disable", config_.Name}); !r) return r.error();
  if (!fs::remove(unit, ec))
    return tarq::Error("cannot delete " + unit.string() + ": " + ec.message());
  if (auto r = Systemctl({"daemon-reload"}); !r) return r.error();
  if (auto err = detail::RemoveEventSource(config_.Name)) return err;
  return std::nullopt;
}

MaybeError Service::Start() {
  std::error_code ec;
  if (!fs::exists(UnitPath(config_), ec))
    return tarq::Error("The specified service does not exist as an installed service.");
  if (ActiveState(config_) == "active")
    return tarq::Error("An instance of the service is already running.");
  if (auto r = Systemctl({"start", "--no-block", config_.Name}); !r) return r.error();
  return std::nullopt;
}

MaybeError Service::Stop() {
  std::error_code ec;
  if (!fs::exists(UnitPath(config_), ec))
    return tarq::Error("The specified service does not exist as an installed service.");
  std::string state = ActiveState(config_);
  if (state != "active" && state != "activating" && state != "reloading")
    return tarq::Error("The service has not been started.");
  if (auto r = Systemctl({"stop", "--no-block", config_.Name}); !r) return r.error();

  // Wait for the stopped state as long as the system waits for a service to end.
  auto wait_ms =
      registry::GetDword(registry::Hive::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control",
                         "WaitToKillServiceTimeout");
  auto limit =
      std::chrono::milliseconds(wait_ms ? *wait_ms : 20000) + std::chrono::milliseconds(100);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    state = ActiveState(config_);
    if (state == "inactive" || state == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace tarq::platform::service
