// Running a child program on Windows (see process.h): CreateProcess with the null device as
// standard input and pipes (or the null device) for standard output and error.
#include "tarq/platform/process.h"

#include <windows.h>

#include <thread>

#include "tarq/platform/wide.h"

namespace tarq::platform {
namespace {

// A handle closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_ = nullptr;
};

// One argument quoted so that the C runtime's command-line parser gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(*it);
  }
  out.push_back(L'"');
  return out;
}

void Drain(HANDLE pipe, std::string* into) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
}

Expected<Handle> OpenNullDevice(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       0, nullptr));
  if (!h.valid()) return Error("NUL: " + SystemMessage(GetLastError()));
  return h;
}

}  // namespace

Expected<ProcessResult> RunProcess(const std::vector<std::string>& argv,
                                   const ProcessOptions& options) {
  if (argv.empty()) return Error("no program to run");
  std::wstring command_line;
  for (const auto& arg : argv) {
    if (!command_line.empty()) command_line.push_back(L' ');
    command_line += QuoteArgument(Widen(arg));
  }

  auto input = OpenNullDevice(GENERIC_READ);
  if (!input) return input.error();
  Handle out_read, out_write, err_read, err_write;
  if (options.capture_output) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(out_read.out(), out_write.out(), &inherit, 0) ||
        !CreatePipe(err_read.out(), err_write.out(), &inherit, 0))
      return Error("CreatePipe: " + SystemMessage(GetLastError()));
    // The reading ends stay with this process.
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    auto null_out = OpenNullDevice(GENERIC_WRITE);
    auto null_err = OpenNullDevice(GENERIC_WRITE);
    if (!null_out) return null_out.error();
    if (!null_err) return null_err.error();
    out_write = std::move(*null_out);
    err_write = std::move(*null_err);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input->get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info))
    return Error(argv[0] + ": " + SystemMessage(GetLastError()));
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  // Only the child holds the writing ends now: the pipes end when it does.
  out_write.reset();
  err_write.reset();
  input->reset();

  ProcessResult result;
  if (options.capture_output) {
    std::thread errors(Drain, err_read.get(), &result.errors);
    Drain(out_read.get(), &result.output);
    errors.join();
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace tarq::platform
