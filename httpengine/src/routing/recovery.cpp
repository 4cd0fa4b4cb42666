// The fault recovery. An exception's stack is gone once it is caught, so the report prints the
// stack recorded at the throw (tarq/http/throw_stack.h), or the stack of the catch when there is
// none.
#define BOOST_STACKTRACE_LINK
#include <cxxabi.h>
#include <boost/asio/error.hpp>
#include <boost/stacktrace.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <vector>

#include "content.h"
#include "context_state.h"
#include "engine_state.h"
#include "error_output.h"
#include "tarq/http/engine.h"
#include "tarq/http/throw_stack.h"

namespace tarq::http::detail {
namespace {

constexpr std::size_t kFrames = 64;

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

namespace {

// Turns stacks into text on one long-lived thread. The symbol tables that Boost.Stacktrace's
// libbacktrace back end reads are kept per thread and never freed (tens of MB): reading them on
// each worker thread would cost that much memory, and a second, per worker.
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

std::string RequestDump(const Exchange* s) {
  if (!s) return "";
  std::string out = s->request_line + "\r\n";
  if (s->request_headers) {
    for (const auto& f : *s->request_headers) {
      std::string name(f.name_string());
      // Credentials stay out of the report: a kiosk's cookie is its enrollment secret.
      if (EqualsIgnoreCase(name, "Authorization") || EqualsIgnoreCase(name, "Cookie")) {
        out += name + ": *\r\n";
      } else {
        out += name + ": " + std::string(f.value()) + "\r\n";
      }
    }
  }
  return out + "\r\n";
}

}  // namespace

void EngineState::ReportFault(const Exchange* s, const char* prefix) const {
  detail::ReportFault(s, prefix);
}

void ReportFault(const Exchange* s, const char* prefix) {
  bool broken = false;
  std::string what = DescribeCurrentException(&broken);
  std::ostringstream report;
  report << prefix << " " << LogTimestamp(std::chrono::system_clock::now()) << " panic recovered:\n"
         << RequestDump(s) << what << "\n";
  std::vector<void*> frames = CurrentThrowStack();
  if (frames.empty()) {      // where it was thrown, else where it was caught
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
