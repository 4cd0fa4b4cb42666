// The Application event log of the service (see event_log.h).
#include "event_log.h"

#include <windows.h>

#include "tarq/platform/wide.h"

namespace tarq::platform::service::detail {
namespace {

class EventLog final : public Logger {
 public:
  explicit EventLog(HANDLE source) : source_(source) {}
  ~EventLog() override { DeregisterEventSource(source_); }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  MaybeError Info(std::string_view t) override { return Report(EVENTLOG_INFORMATION_TYPE, 1, t); }
  MaybeError Warning(std::string_view t) override { return Report(EVENTLOG_WARNING_TYPE, 2, t); }
  MaybeError Error(std::string_view t) override { return Report(EVENTLOG_ERROR_TYPE, 3, t); }

 private:
  MaybeError Report(WORD type, DWORD event_id, std::string_view text) {
    const std::wstring message = Widen(text);
    const wchar_t* strings[] = {message.c_str()};
    if (!ReportEventW(source_, type, 0, event_id, nullptr, 1, 0, strings, nullptr))
      return tarq::Error("ReportEvent: " + SystemMessage(GetLastError()));
    return std::nullopt;
  }
  HANDLE source_;
};

}  // namespace

Expected<std::unique_ptr<Logger>> OpenEventLog(const std::string& source) {
  HANDLE h = RegisterEventSourceW(nullptr, Widen(source).c_str());
  if (h == nullptr) return tarq::Error("RegisterEventSource: " + SystemMessage(GetLastError()));
  return std::unique_ptr<Logger>(std::make_unique<EventLog>(h));
}

}  // namespace tarq::platform::service::detail
