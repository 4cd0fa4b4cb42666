// The fault recovery, and the stacks of the exceptions thrown on request threads.
//
// An exception's stack is gone once it is caught, so on the threads that serve requests every
// throw records its stack (without allocating) together with the thrown object; the recovery
// middleware prints the stack recorded for the exception it caught, or its own stack when there
// is none. The recording interposes __cxa_throw, the C++ runtime's throw entry point.
#define BOOST_STACKTRACE_LINK
#include <cxxabi.h>
#include <dlfcn.h>
#include <boost/asio/error.hpp>
#include <boost/stacktrace.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <vector>

#include "context_state.h"
#include "engine_state.h"
#include "tarq/http/engine.h"
#include "text_util.h"

namespace tarq::http::detail {
namespace {

constexpr std::size_t kFrames = 64;
constexpr std::size_t kRecords = 4;

struct ThrowRecord {
  void* object = nullptr;
  std::size_t frames = 0;
  void* stack[kFrames];
};

thread_local bool t_record_throws = false;
thread_local ThrowRecord t_records[kRecords];
thread_local std::size_t t_next_record = 0;

const ThrowRecord* FindRecord(void* object) {
  if (!object) return nullptr;
  for (const ThrowRecord& r : t_records) {
    if (r.object == object && r.frames > 0) return &r;
  }
  return nullptr;
}

// The thrown object of the exception being handled (libstdc++: exception_ptr holds it).
void* CurrentExceptionObject() {
#if defined(__GLIBCXX__)
  std::exception_ptr ep = std::current_exception();
  static_assert(sizeof(ep) == sizeof(void*));
  void* object = nullptr;
  std::memcpy(&object, &ep, sizeof object);
  return object;
#else
  return nullptr;
#endif
}

std::string Demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}

}  // namespace

// The text of the exception being handled, and whether it means the connection is broken.
std::string DescribeCurrentException(bool* broken) {
  *broken = false;
  try {
    throw;
  } catch (const BrokenConnection& e) {
    *broken = true;
    return e.what();
  } catch (const boost::system::system_error& e) {
    const auto& code = e.code();
    *broken =
        code == boost::asio::error::broken_pipe || code == boost::asio::error::connection_reset;
    return e.what();
  } catch (const std::exception& e) {
    return Demangle(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    std::type_info* t = abi::__cxa_current_exception_type();
    return "exception of type " + (t ? Demangle(t->name()) : std::string("unknown"));
  }
}

std::mutex& ErrorMutex() {
  static std::mutex* m = new std::mutex();  // never destroyed: threads report until the end
  return *m;
}

namespace {

// Turns stacks into text on one long-lived thread. The symbol tables that Boost.Stacktrace's
// libbacktrace back end reads are kept per thread and never freed (tens of MB): reading them on
// each connection's own thread would cost that much memory, and a second, per connection.
class Symbolizer {
 public:
  static Symbolizer& Instance() {
    static Symbolizer* s = new Symbolizer();  // never destroyed: its thread outlives main
    return *s;
  }

  std::string Describe(std::vector<void*> frames) {
    std::promise<std::string> done;
    std::future<std::string> text = done.get_future();
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!started_) {
        std::thread([this] { Work(); }).detach();
        started_ = true;
      }
      jobs_.emplace_back(std::move(frames), std::move(done));
    }
    cv_.notify_one();
    return text.get();
  }

 private:
  void Work() {
    while (true) {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [this] { return !jobs_.empty(); });
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      std::string text;
      try {
        text = boost::stacktrace::to_string(boost::stacktrace::stacktrace::from_dump(
            job.first.data(), job.first.size() * sizeof(void*)));
      } catch (...) {
        text = "(stack unavailable)\n";
      }
      job.second.set_value(std::move(text));
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<std::vector<void*>, std::promise<std::string>>> jobs_;
  bool started_ = false;
};

std::string RequestDump(const ContextState* s) {
  if (!s) return "";
  std::string out = s->request_line + "\r\n";
  if (s->request_headers) {
    for (const auto& f : *s->request_headers) {
      std::string name(f.name_string());
      if (EqualsIgnoreCase(name, "Authorization")) {
        out += name + ": *\r\n";
      } else {
        out += name + ": " + std::string(f.value()) + "\r\n";
      }
    }
  }
  return out + "\r\n";
}

}  // namespace

void EnableThrowStacks() { t_record_throws = true; }

void ReportFault(const ContextState* s, const char* prefix) {
  bool broken = false;
  std::string what = DescribeCurrentException(&broken);
  std::ostringstream report;
  report << prefix << " " << LogTimestamp(std::chrono::system_clock::now()) << " panic recovered:\n"
         << RequestDump(s) << what << "\n";
  std::vector<void*> frames;
  if (const ThrowRecord* r = FindRecord(CurrentExceptionObject())) {
    frames.assign(r->stack, r->stack + r->frames);  // where it was thrown
  } else {
    frames.resize(kFrames);  // where it was caught
    frames.resize(boost::stacktrace::safe_dump_to(0, frames.data(), kFrames * sizeof(void*)));
  }
  report << Symbolizer::Instance().Describe(std::move(frames));
  std::string text = report.str();
  std::lock_guard<std::mutex> lock(ErrorMutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarq::http::detail

// Records the stack of every throw on a request thread, then throws as the runtime does.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static Throw real = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  using namespace tarq::http::detail;
  if (t_record_throws) {
    ThrowRecord& r = t_records[t_next_record++ % kRecords];
    r.object = object;
    r.frames = boost::stacktrace::safe_dump_to(1, r.stack, sizeof r.stack);
  }
  real(object, type, destructor);
  __builtin_unreachable();
}

namespace tarq::http {

HandlerFunc Recovery() {
  return [](Context& c) {
    try {
      c.Next();
    } catch (...) {
      detail::ContextState& s = detail::ContextAccess::State(c);
      bool broken = false;
      std::string what = detail::DescribeCurrentException(&broken);
      if (broken) {
        // The peer closed or reset the connection: no status can be written to it.
        std::string text = "[Recovery] " + detail::LogTimestamp(std::chrono::system_clock::now()) +
                           " broken connection: " + what + "\n";
        {
          std::lock_guard<std::mutex> lock(detail::ErrorMutex());
          std::fwrite(text.data(), 1, text.size(), stderr);
          std::fflush(stderr);
        }
        s.broken = true;
        c.AddError(what);
        c.Abort();
      } else {
        detail::ReportFault(&s, "[Recovery]");
        c.AbortWithStatus(500);
      }
    }
  };
}

}  // namespace tarq::http
