// The service wrapper: a program that the service manager starts and stops, its installation,
// and the event log. Shaped after the Windows service control manager; on Linux the service
// manager is systemd (src/linux/service_systemd.cpp):
//   - the unit file "<Name>.service" lives in TARQ_SYSTEMD_UNIT_DIR (default /etc/systemd/system);
//   - systemctl is the program named by TARQ_SYSTEMCTL (default "systemctl");
//   - the event-log source is the registry key
//     HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\Application\<Name>;
//   - under systemd (NOTIFY_SOCKET set) readiness and stopping go through sd_notify and the
//     event log is the journal; interactively (standard input is a terminal) the event log is
//     standard error as "I: hh:mm:ss text".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::platform::service {

struct Config {
  std::string Name;
  std::string DisplayName;
  std::string Description;
};

class Service;

// The exit status of a program that refuses to run on its configuration: the service manager
// does not start it again by itself (systemd: RestartPreventExitStatus), since it would only
// refuse again; the service stays stopped with its reason in `systemctl status` until it is
// started by hand after the configuration is mended. Any other failure status is restarted.
inline constexpr int kRefusedConfigurationExitStatus = 78;

// The program that the wrapper starts and stops.
class Interface {
 public:
  virtual ~Interface() = default;
  virtual MaybeError Start(Service& s) = 0;  // must not block
  virtual MaybeError Stop(Service& s) = 0;
};

// The event log of the service.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual MaybeError Info(std::string_view text) = 0;
  virtual MaybeError Warning(std::string_view text) = 0;
  virtual MaybeError Error(std::string_view text) = 0;
};

// True when the process runs in a console of a logged-on user rather than under the service
// manager.
bool Interactive();

class Service {
 public:
  static Expected<std::unique_ptr<Service>> New(Interface& program, Config config);

  // Runs the program: under the service manager, or interactively until Ctrl+C / Ctrl+Break.
  // Fails with the reason when neither is possible.
  MaybeError Run();

  MaybeError Install();    // "service %s already exists" when installed
  MaybeError Uninstall();  // "service %s is not installed" when not
  MaybeError Start();      // asks the service manager; does not wait
  MaybeError Stop();       // asks, then waits for the stopped state (bounded)

  Expected<std::unique_ptr<Logger>> SystemLogger();

  // Ends the process after the program failed for good (a configuration it cannot run on, a
  // port it cannot listen on): under the Windows service manager the service is first reported
  // stopped with a service-specific error `exit_code`, so the manager shows the failure; in
  // every case the process then ends with `exit_code`, which systemd sees as a failure and
  // restarts unless it is kRefusedConfigurationExitStatus.
  [[noreturn]] void Fail(int exit_code);

  const Config& config() const { return config_; }

 private:
  Service(Interface& program, Config config) : program_(program), config_(std::move(config)) {}
  Interface& program_;
  Config config_;
};

}  // namespace tarq::platform::service
