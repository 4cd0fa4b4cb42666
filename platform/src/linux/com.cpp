// COM automation on Linux (see com.h): apartments, class lookup in the registry layer, local
// servers as child processes speaking JSON lines over their standard input and output.
#include "tarq/platform/com.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "posix_handles.h"
#include "tarq/platform/registry.h"

extern char** environ;

namespace tarq::platform::com {
namespace {

using Json = nlohmann::ordered_json;
using registry::Hive;

// ---- Messages ------------------------------------------------------------------------------

struct Message {
  HRESULT hr;
  const char* text;
};
constexpr Message kMessages[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "Incorrect function."},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_FAIL, "Unspecified error"},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {CO_E_CLASSSTRING, "Invalid class string"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
    {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
};

// ---- Apartments ----------------------------------------------------------------------------

constexpr int kNoApartment = -1;
thread_local int t_apartment = kNoApartment;  // the COINIT_ kind of this thread
thread_local int t_init_count = 0;
std::atomic<int> g_mta_threads{0};  // threads in the process's multithreaded apartment

// ---- Variant types on the wire -------------------------------------------------------------

struct VtName {
  VARTYPE vt;
  const char* name;
};
constexpr VtName kVtNames[] = {
    {VT_EMPTY, "empty"}, {VT_NULL, "null"},   {VT_I2, "i2"},     {VT_I4, "i4"},
    {VT_R4, "r4"},       {VT_R8, "r8"},       {VT_CY, "cy"},     {VT_DATE, "date"},
    {VT_BSTR, "bstr"},   {VT_ERROR, "error"}, {VT_BOOL, "bool"}, {VT_I1, "i1"},
    {VT_UI1, "ui1"},     {VT_UI2, "ui2"},     {VT_UI4, "ui4"},   {VT_I8, "i8"},
    {VT_UI8, "ui8"},     {VT_INT, "int"},     {VT_UINT, "uint"},
};

const char* VtName(VARTYPE vt) {
  for (const auto& n : kVtNames)
    if (n.vt == vt) return n.name;
  return nullptr;
}

Json VariantToJson(const VARIANT& v) {
  Json j = {{"vt", VtName(v.vt) ? VtName(v.vt) : "empty"}};
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_BSTR:
      j["value"] = v.bstrVal;
      break;
    case VT_BOOL:
      j["value"] = v.llVal != 0;
      break;
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      j["value"] = v.dblVal;
      break;
    default:
      j["value"] = v.llVal;
  }
  return j;
}

// False when the object is not a VARIANT of a known type with a value of the right kind.
bool VariantFromJson(const Json& j, VARIANT* out) {
  if (!j.is_object() || !j.contains("vt") || !j["vt"].is_string()) return false;
  const std::string name = j["vt"].get<std::string>();
  const auto* known = std::find_if(std::begin(kVtNames), std::end(kVtNames),
                                   [&](const auto& n) { return name == n.name; });
  if (known == std::end(kVtNames)) return false;
  VARIANT v;
  v.vt = known->vt;
  const Json value = j.contains("value") ? j["value"] : Json();
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_BSTR:
      if (!value.is_string()) return false;
      v.bstrVal = value.get<std::string>();
      break;
    case VT_BOOL:
      if (!value.is_boolean()) return false;
      v.llVal = value.get<bool>() ? -1 : 0;
      break;
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      if (!value.is_number()) return false;
      v.dblVal = value.get<double>();
      break;
    default:
      if (!value.is_number_integer()) return false;
      v.llVal = value.get<std::int64_t>();
  }
  *out = std::move(v);
  return true;
}

bool ParseHResult(const Json& reply, HRESULT* hr) {
  if (!reply.is_object() || !reply.contains("hr")) return false;
  const Json& h = reply["hr"];
  if (h.is_number_integer()) {
    *hr = static_cast<HRESULT>(h.get<std::int64_t>());
    return true;
  }
  if (!h.is_string()) return false;
  const std::string text = h.get<std::string>();
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
  if (end == nullptr || *end != '\0') return false;
  *hr = static_cast<HRESULT>(static_cast<std::uint32_t>(value));
  return true;
}

// ---- Files and processes -------------------------------------------------------------------

using Fd = posix::UniqueFd;

// Writes to a pipe whose reader died give EPIPE instead of killing the process with SIGPIPE.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending_before_);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~SigpipeBlock() {
    // Swallow a SIGPIPE raised by our own writes before unblocking.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&pending_before_, SIGPIPE)) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_{};
  sigset_t pending_before_{};
};

bool IsClsid(std::string_view s) {
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

// ---- The server process ----------------------------------------------------------------------

namespace detail {

// One started local server: its process, the write end of its standard input and the read end
// of its standard output. Calls are serialised: one request, one reply line.
class LocalServer {
 public:
  static HRESULT Start(const std::vector<std::string>& argv, std::shared_ptr<LocalServer>* out);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Sends one request and reads its reply. A server that is gone gives CO_E_SERVER_EXEC_FAILURE
  // before its first answer and RPC_E_DISCONNECTED after; a reply that is not JSON gives
  // E_UNEXPECTED.
  HRESULT Call(const Json& request, Json* reply);

 private:
  LocalServer(pid_t pid, Fd in, Fd out, Fd pidfd)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), pidfd_(std::move(pidfd)) {}
  HRESULT Gone() const { return answered_ ? RPC_E_DISCONNECTED : CO_E_SERVER_EXEC_FAILURE; }
  bool Exited(int timeout_ms);
  bool WriteAll(std::string_view bytes);
  bool ReadLine(std::string* line);

  static constexpr std::size_t kMaxReply = 256u << 20;
  std::mutex mutex_;
  pid_t pid_;
  Fd in_, out_, pidfd_;
  std::string buffer_;
  bool answered_ = false;
  bool reaped_ = false;
};

HRESULT LocalServer::Start(const std::vector<std::string>& argv,
                           std::shared_ptr<LocalServer>* out) {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return CO_E_SERVER_EXEC_FAILURE;
  Fd in_r(in_pipe[0]), in_w(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return CO_E_SERVER_EXEC_FAILURE;
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);

  posix::SpawnFileActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), in_r.get(), 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_w.get(), 1);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);  // the service's sockets stay home
  posix::CleanSignalsAttr attr;

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
  if (rc != 0) return CO_E_SERVER_EXEC_FAILURE;

  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK);
  out->reset(new LocalServer(pid, std::move(in_w), std::move(out_r), std::move(pidfd)));
  return S_OK;
}

LocalServer::~LocalServer() {
  in_.reset();  // release: the server sees the end of its input and exits
  if (reaped_) return;
  if (!Exited(5000)) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// Whether the server process has ended, waiting up to `timeout_ms` (0: just look).
bool LocalServer::Exited(int timeout_ms) {
  if (reaped_) return true;
  if (pidfd_.get() >= 0) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
  } else {
    // No pidfd (old kernel): look every 50 ms.
    for (int waited = 0;; waited += 50) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        break;
      if (waited >= timeout_ms) return false;
      ::usleep(50 * 1000);
    }
  }
  int status = 0;
  reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
  return true;
}

bool LocalServer::WriteAll(std::string_view bytes) {
  SigpipeBlock no_sigpipe;
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;  // EPIPE: the server is gone
    // The pipe is full: wait until the server reads, or ends.
    pollfd p[2] = {{in_.get(), POLLOUT, 0}, {pidfd_.get(), POLLIN, 0}};
    const int count = pidfd_.get() >= 0 ? 2 : 1;
    if (::poll(p, static_cast<nfds_t>(count), pidfd_.get() >= 0 ? -1 : 250) < 0 && errno != EINTR)
      return false;
    if ((p[0].revents & (POLLERR | POLLHUP)) != 0) return false;
    if ((p[0].revents & POLLOUT) == 0 && Exited(0)) return false;
  }
  return true;
}

bool LocalServer::ReadLine(std::string* line) {
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (buffer_.size() > kMaxReply) return false;
    pollfd p[2] = {{out_.get(), POLLIN, 0}, {pidfd_.get(), POLLIN, 0}};
    const int count = pidfd_.get() >= 0 ? 2 : 1;
    if (::poll(p, static_cast<nfds_t>(count), pidfd_.get() >= 0 ? -1 : 250) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char chunk[65536];
      const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // end of output: the server is gone
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // Nothing to read: the server may have ended while a child of its own holds the pipe.
    if ((count == 2 && (p[1].revents & POLLIN) != 0) || (count == 1 && Exited(0))) {
      ::fcntl(out_.get(), F_SETFL, O_NONBLOCK);
      char chunk[65536];
      const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

HRESULT LocalServer::Call(const Json& request, Json* reply) {
  std::lock_guard lock(mutex_);
  const std::string line = request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  if (!WriteAll(line)) return Gone();
  std::string answer;
  if (!ReadLine(&answer)) return Gone();
  answered_ = true;
  *reply = Json::parse(answer, nullptr, false);
  if (reply->is_discarded() || !reply->is_object()) return E_UNEXPECTED;
  return S_OK;
}

}  // namespace detail

// ---- Public operations -----------------------------------------------------------------------

std::string ErrorMessage(HRESULT hr) {
  for (const auto& m : kMessages)
    if (m.hr == hr) return m.text;
  return "Unknown error " + HResultText(hr);
}

HRESULT CoInitializeEx(void* reserved, std::uint32_t coinit) {
  if (reserved != nullptr) return E_INVALIDARG;
  const int kind =
      (coinit & COINIT_APARTMENTTHREADED) != 0 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  if (t_apartment != kNoApartment) {
    if (t_apartment != kind) return RPC_E_CHANGED_MODE;
    ++t_init_count;
    return S_FALSE;
  }
  t_apartment = kind;
  t_init_count = 1;
  if (kind == static_cast<int>(COINIT_MULTITHREADED)) ++g_mta_threads;
  return S_OK;
}

void CoUninitialize() {
  if (t_apartment == kNoApartment || --t_init_count > 0) return;
  if (t_apartment == static_cast<int>(COINIT_MULTITHREADED)) --g_mta_threads;
  t_apartment = kNoApartment;
}

LCID GetUserDefaultLCID() {
  struct Locale {
    const char* prefix;
    LCID lcid;
  };
  static constexpr Locale kLocales[] = {
      {"es_MX", 0x080A}, {"es_ES", 0x0C0A}, {"es_US", 0x540A}, {"es", 0x0C0A},
      {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en", 0x0409},
  };
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v != nullptr && *v != '\0') {
      name = v;
      break;
    }
  if (name != nullptr)
    for (const auto& l : kLocales)
      if (std::strncmp(name, l.prefix, std::strlen(l.prefix)) == 0) return l.lcid;
  return 0x0409;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid) {
  if (!IsClsid(text)) return CO_E_CLASSSTRING;
  std::string id(text);
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  *clsid = std::move(id);
  return S_OK;
}

HRESULT CLSIDFromProgID(std::string_view progid, CLSID* clsid) {
  if (progid.empty() || progid.find_first_of("\\/") != std::string_view::npos)
    return CO_E_CLASSSTRING;
  auto value = registry::GetString(Hive::kClassesRoot, std::string(progid) + "\\CLSID", "");
  if (!value) return CO_E_CLASSSTRING;
  return CLSIDFromString(*value, clsid);
}

VARIANT MakeBstr(std::string_view text) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = std::string(text);
  return v;
}

HRESULT CoCreateInstance(const CLSID& clsid, void* outer, std::uint32_t clsctx, IID iid,
                         std::shared_ptr<IUnknown>* out) {
  if (out == nullptr) return E_POINTER;
  out->reset();
  if (outer != nullptr) return MakeHResult(0x80040110);  // CLASS_E_NOAGGREGATION
  if (t_apartment == kNoApartment && g_mta_threads.load() == 0) return CO_E_NOTINITIALIZED;
  if (!IsClsid(clsid)) return CO_E_CLASSSTRING;
  if ((clsctx & CLSCTX_LOCAL_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  auto command = registry::GetString(Hive::kClassesRoot, "CLSID\\" + clsid + "\\LocalServer32", "");
  if (!command) return REGDB_E_CLASSNOTREG;
  std::vector<std::string> argv = SplitCommandLine(*command);
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return CO_E_SERVER_EXEC_FAILURE;
  argv.push_back("-Embedding");

  std::shared_ptr<detail::LocalServer> server;
  if (HRESULT hr = detail::LocalServer::Start(argv, &server); FAILED(hr)) return hr;
  if (iid == IID::IDispatch)
    *out = std::make_shared<IDispatch>(std::move(server));
  else
    *out = std::make_shared<IUnknown>(std::move(server));
  return S_OK;
}

HRESULT IUnknown::QueryInterface(IID iid, std::shared_ptr<IDispatch>* out) const {
  if (out == nullptr) return E_POINTER;
  out->reset();
  // Every object of a local server speaks the dispatch protocol.
  if (iid != IID::IDispatch && iid != IID::IUnknown) return E_NOINTERFACE;
  *out = std::make_shared<IDispatch>(server_);
  return S_OK;
}

HRESULT IDispatch::GetIDsOfNames(const std::vector<std::string>& names, LCID /*lcid*/,
                                 std::vector<DISPID>* dispids) const {
  if (dispids == nullptr) return E_POINTER;
  dispids->clear();
  Json reply;
  const HRESULT call = server_->Call(Json{{"op", "GetIDsOfNames"}, {"names", names}}, &reply);
  if (FAILED(call)) return call;
  HRESULT hr;
  if (!ParseHResult(reply, &hr)) return E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  if (!reply.contains("dispids") || !reply["dispids"].is_array() ||
      reply["dispids"].size() != names.size())
    return E_UNEXPECTED;
  for (const auto& id : reply["dispids"]) {
    if (!id.is_number_integer()) return E_UNEXPECTED;
    dispids->push_back(id.get<DISPID>());
  }
  return hr;
}

HRESULT IDispatch::Invoke(DISPID dispid, LCID lcid, WORD flags, const DISPPARAMS& params,
                          VARIANT* result, EXCEPINFO* excepinfo) const {
  // The wire carries the arguments in call order; COM stores them last-first.
  Json args = Json::array();
  for (auto it = params.rgvarg.rbegin(); it != params.rgvarg.rend(); ++it) {
    if (VtName(it->vt) == nullptr) return DISP_E_TYPEMISMATCH;
    args.push_back(VariantToJson(*it));
  }
  Json reply;
  const HRESULT call = server_->Call(Json{{"op", "Invoke"},
                                          {"dispid", dispid},
                                          {"flags", flags},
                                          {"lcid", lcid},
                                          {"args", std::move(args)}},
                                     &reply);
  if (FAILED(call)) return call;
  HRESULT hr;
  if (!ParseHResult(reply, &hr)) return E_UNEXPECTED;
  if (hr == DISP_E_EXCEPTION && excepinfo != nullptr) {
    *excepinfo = EXCEPINFO{};
    excepinfo->scode = hr;
    if (const auto it = reply.find("excepinfo"); it != reply.end() && it->is_object()) {
      if (it->contains("source") && (*it)["source"].is_string())
        excepinfo->bstrSource = (*it)["source"].get<std::string>();
      if (it->contains("description") && (*it)["description"].is_string())
        excepinfo->bstrDescription = (*it)["description"].get<std::string>();
    }
  }
  if (FAILED(hr)) return hr;
  if (result != nullptr) {
    *result = VARIANT{};
    if (reply.contains("result") && !VariantFromJson(reply["result"], result)) return E_UNEXPECTED;
  }
  return hr;
}

}  // namespace tarq::platform::com
