// The console log and the event-log source of the service (see service_log.h), the same on both
// platforms.
#include "service_log.h"

#include <iostream>

#include "tarq/local_time.h"
#include "tarq/platform/registry.h"

namespace tarq::platform::service::detail {
namespace {

constexpr const char* kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

class Console final : public Logger {
 public:
  MaybeError Info(std::string_view t) override { return Write("I", t); }
  MaybeError Warning(std::string_view t) override { return Write("W", t); }
  MaybeError Error(std::string_view t) override { return Write("E", t); }

 private:
  static MaybeError Write(const char* level, std::string_view text) {
    std::cerr << level << ": " << FormatLocalTime("%H:%M:%S") << ' ' << text << '\n' << std::flush;
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<Logger> ConsoleLog() { return std::make_unique<Console>(); }

MaybeError AddEventSource(const std::string& name) {
  using registry::Hive;
  const std::string key = kEventLogKey + name;
  MaybeError err = registry::CreateKey(Hive::kLocalMachine, key, /*exclusive=*/true);
  if (!err) err = registry::SetDword(Hive::kLocalMachine, key, "CustomSource", 1);
  if (!err)
    err = registry::SetString(Hive::kLocalMachine, key, "EventMessageFile",
                              "%SystemRoot%\\System32\\EventCreate.exe");
  if (!err) err = registry::SetDword(Hive::kLocalMachine, key, "TypesSupported", 7);
  if (err) return tarq::Error("InstallAsEventCreate() failed: " + err->text());
  return std::nullopt;
}

MaybeError RemoveEventSource(const std::string& name) {
  if (auto err = registry::DeleteKey(registry::Hive::kLocalMachine, kEventLogKey + name))
    return tarq::Error("RemoveEventLogSource() failed: " + err->text());
  return std::nullopt;
}

}  // namespace tarq::platform::service::detail
