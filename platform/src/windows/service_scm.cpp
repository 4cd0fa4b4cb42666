// The service wrapper on Windows, over the service control manager (see service.h): install
// and uninstall with the event-log source, start, stop and wait, the control dispatcher and its
// handler, and interactive runs that end on Ctrl+C or Ctrl+Break.
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "event_log.h"
#include "service_access.h"
#include "service_log.h"
#include "tarq/platform/host.h"
#include "tarq/platform/registry.h"
#include "tarq/platform/service.h"
#include "tarq/platform/wide.h"

namespace tarq::platform::service {
namespace {

// A service-manager handle, closed when it goes.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE h = nullptr) : h_(h) {}
  ~ScHandle() {
    if (h_ != nullptr) CloseServiceHandle(h_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  SC_HANDLE h_;
};

Error LastError() { return Error(SystemMessage(GetLastError())); }

using detail::VerbAccess;

// The service manager, with the rights of one verb.
Expected<std::unique_ptr<ScHandle>> OpenManager(const VerbAccess& access) {
  auto scm = std::make_unique<ScHandle>(OpenSCManagerW(nullptr, nullptr, access.manager));
  if (!*scm) return LastError();
  return scm;
}

// The image path: the executable, quoted when it holds a blank.
std::wstring ImagePath(const std::string& exe) {
  std::wstring w = Widen(exe);
  if (w.find_first_of(L" \t") != std::wstring::npos) w = L"\"" + w + L"\"";
  return w;
}

// True when the parent process is the service control manager (services.exe).
bool StartedByServiceManager() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  bool services = false;
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok && parent != 0;
       ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) {
      services = _wcsicmp(entry.szExeFile, L"services.exe") == 0;
      break;
    }
  }
  CloseHandle(snapshot);
  return services;
}

bool HasConsoleInput() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// ---- Running under the service manager -----------------------------------------------------

// The one service this process runs: the dispatcher's callbacks find it here.
struct Running {
  Service* service = nullptr;
  Interface* program = nullptr;
  std::wstring name;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  SERVICE_STATUS status{};
  HANDLE stop_event = nullptr;
  MaybeError failure;
};
Running g_running;

void Report(DWORD state, DWORD accepted = 0, DWORD wait_hint = 0) {
  g_running.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_running.status.dwCurrentState = state;
  g_running.status.dwControlsAccepted = accepted;
  g_running.status.dwWin32ExitCode = NO_ERROR;
  g_running.status.dwWaitHint = wait_hint;
  if (state == SERVICE_RUNNING || state == SERVICE_STOPPED) {
    g_running.status.dwCheckPoint = 0;
  } else {
    ++g_running.status.dwCheckPoint;
  }
  SetServiceStatus(g_running.status_handle, &g_running.status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      SetEvent(g_running.stop_event);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      SetServiceStatus(g_running.status_handle, &g_running.status);
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_running.status_handle =
      RegisterServiceCtrlHandlerExW(g_running.name.c_str(), ControlHandler, nullptr);
  if (g_running.status_handle == nullptr) {
    g_running.failure = LastError();
    return;
  }
  Report(SERVICE_START_PENDING, 0, 3000);
  if (auto err = g_running.program->Start(*g_running.service)) {
    g_running.failure = err;
    Report(SERVICE_STOPPED);
    return;
  }
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  WaitForSingleObject(g_running.stop_event, INFINITE);
  Report(SERVICE_STOP_PENDING, 0, 3000);
  g_running.failure = g_running.program->Stop(*g_running.service);
  Report(SERVICE_STOPPED);
}

// ---- Interactive runs ------------------------------------------------------------------------

HANDLE g_console_stop = nullptr;

BOOL WINAPI ConsoleHandler(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    SetEvent(g_console_stop);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool Interactive() { return !StartedByServiceManager() && HasConsoleInput(); }

Expected<std::unique_ptr<Service>> Service::New(Interface& program, Config config) {
  if (config.Name.empty()) return tarq::Error("no service name");
  return std::unique_ptr<Service>(new Service(program, std::move(config)));
}

Expected<std::unique_ptr<Logger>> Service::SystemLogger() {
  if (Interactive()) return detail::ConsoleLog();
  return detail::OpenEventLog(config_.Name);
}

MaybeError Service::Run() {
  if (Interactive()) {
    g_console_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_console_stop == nullptr || !SetConsoleCtrlHandler(ConsoleHandler, TRUE))
      return LastError();
    if (auto err = program_.Start(*this)) return err;
    WaitForSingleObject(g_console_stop, INFINITE);
    return program_.Stop(*this);
  }
  g_running.service = this;
  g_running.program = &program_;
  g_running.name = Widen(config_.Name);
  g_running.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_running.stop_event == nullptr) return LastError();
  SERVICE_TABLE_ENTRYW table[] = {{g_running.name.data(), ServiceMain}, {nullptr, nullptr}};
  // Without a service manager on the other side this fails at once with
  // "The service process could not connect to the service controller."
  if (!StartServiceCtrlDispatcherW(table)) return LastError();
  return g_running.failure;
}

void Service::Fail(int exit_code) {
  if (g_running.status_handle != nullptr) {
    SERVICE_STATUS status = g_running.status;
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwControlsAccepted = 0;
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exit_code);
    status.dwCheckPoint = 0;
    status.dwWaitHint = 0;
    SetServiceStatus(g_running.status_handle, &status);
  }
  std::fflush(nullptr);
  _exit(exit_code);
}

MaybeError Service::Install() {
  const VerbAccess& access = detail::kInstallAccess;
  auto scm = OpenManager(access);
  if (!scm) return scm.error();
  const std::wstring name = Widen(config_.Name);
  if (ScHandle existing(OpenServiceW((*scm)->get(), name.c_str(), detail::kLookUpAccess)); existing)
    return tarq::Error("service " + config_.Name + " already exists");
  auto exe = ExecutablePath();
  if (!exe) return exe.error();
  const std::wstring image = ImagePath(*exe);
  ScHandle s(CreateServiceW((*scm)->get(), name.c_str(), Widen(config_.DisplayName).c_str(),
                            access.service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                            SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr,
                            nullptr));
  if (!s) return LastError();
  auto undo = [&] { DeleteService(s.get()); };

  std::wstring description = Widen(config_.Description);
  SERVICE_DESCRIPTIONW desc{description.data()};
  if (!ChangeServiceConfig2W(s.get(), SERVICE_CONFIG_DESCRIPTION, &desc)) {
    MaybeError err = LastError();
    undo();
    return err;
  }
  // After a crash the service manager starts the service again: 5 s after each of the first
  // three failures of a day.
  SC_ACTION actions[] = {
      {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = 24 * 60 * 60;
  failure.cActions = static_cast<DWORD>(std::size(actions));
  failure.lpsaActions = actions;
  if (!ChangeServiceConfig2W(s.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
    MaybeError err = LastError();
    undo();
    return err;
  }

  if (auto err = detail::AddEventSource(config_.Name)) {
    undo();
    return err;
  }
  return std::nullopt;
}

MaybeError Service::Uninstall() {
  const VerbAccess& access = detail::kUninstallAccess;
  auto scm = OpenManager(access);
  if (!scm) return scm.error();
  ScHandle s(OpenServiceW((*scm)->get(), Widen(config_.Name).c_str(), access.service));
  if (!s) {
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
      return tarq::Error("service " + config_.Name + " is not installed");
    return LastError();
  }
  if (!DeleteService(s.get())) return LastError();
  if (auto err = detail::RemoveEventSource(config_.Name)) return err;
  return std::nullopt;
}

MaybeError Service::Start() {
  const VerbAccess& access = detail::kStartAccess;
  auto scm = OpenManager(access);
  if (!scm) return scm.error();
  ScHandle s(OpenServiceW((*scm)->get(), Widen(config_.Name).c_str(), access.service));
  if (!s) return LastError();
  if (!StartServiceW(s.get(), 0, nullptr)) return LastError();
  return std::nullopt;
}

MaybeError Service::Stop() {
  const VerbAccess& access = detail::kStopAccess;
  auto scm = OpenManager(access);
  if (!scm) return scm.error();
  ScHandle s(OpenServiceW((*scm)->get(), Widen(config_.Name).c_str(), access.service));
  if (!s) return LastError();
  SERVICE_STATUS status{};
  if (!ControlService(s.get(), SERVICE_CONTROL_STOP, &status)) return LastError();

  // Wait for the stopped state as long as the system waits for a service to end.
  auto wait_ms =
      registry::GetDword(registry::Hive::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control",
                         "WaitToKillServiceTimeout");
  const auto limit =
      std::chrono::milliseconds(wait_ms ? *wait_ms : 20000) + std::chrono::milliseconds(100);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!QueryServiceStatus(s.get(), &status)) break;
    if (status.dwCurrentState == SERVICE_STOPPED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace tarq::platform::service
