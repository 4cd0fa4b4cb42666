// The request log: one line per request on standard output, written at once on a terminal and in
// batches otherwise.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

#include "content.h"
#include "context_state.h"
#include "tarq/http/engine.h"

namespace tarq::http {

namespace {

const char* StatusColor(int code) {
  if (code >= 200 && code < 300) return "\033[97;42m";
  if (code >= 300 && code < 400) return "\033[90;47m";
  if (code >= 400 && code < 500) return "\033[90;43m";
  return "\033[97;41m";
}

const char* MethodColor(const std::string& m) {
  if (m == "GET") return "\033[97;44m";
  if (m == "POST") return "\033[97;46m";
  if (m == "PUT") return "\033[90;43m";
  if (m == "DELETE") return "\033[97;41m";
  if (m == "PATCH") return "\033[97;42m";
  if (m == "HEAD") return "\033[97;45m";
  if (m == "OPTIONS") return "\033[90;47m";
  return "\033[0m";
}

// Width counts characters, not bytes ("µs").
std::size_t Width(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void PadLeft(std::string_view s, std::size_t width, std::string& out) {
  std::size_t w = Width(s);
  if (w < width) out.append(width - w, ' ');
  out += s;
}

void PadRight(std::string_view s, std::size_t width, std::string& out) {
  out += s;
  std::size_t w = Width(s);
  if (w < width) out.append(width - w, ' ');
}

// Standard output for the request log. On a terminal each line is written at once. Otherwise the
// lines collect in the stream's buffer and a flusher thread writes them out within
// kFlushDelay of the first one: one system call for many lines under load.
class LogOutput {
 public:
  static LogOutput& Instance() {
    static LogOutput* out = new LogOutput();  // never destroyed: threads log until the end
    return *out;
  }

  bool color() const { return terminal_; }

  void Write(std::string_view line) {
    std::unique_lock<std::mutex> lock(m_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (terminal_) {
      std::fflush(stdout);
      return;
    }
    if (pending_) return;
    pending_ = true;
    if (!flusher_started_) {
      flusher_started_ = true;
      std::thread([this] { Flush(); }).detach();
    }
    lock.unlock();
    cv_.notify_one();
  }

 private:
  static constexpr auto kFlushDelay = std::chrono::milliseconds(20);

  LogOutput() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

  void Flush() {
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
      cv_.wait(lock, [this] { return pending_; });
      lock.unlock();
      std::this_thread::sleep_for(kFlushDelay);
      lock.lock();
      std::fflush(stdout);
      pending_ = false;
    }
  }

  const bool terminal_;
  std::mutex m_;
  std::condition_variable cv_;
  bool pending_ = false;  // lines wait in the buffer
  bool flusher_started_ = false;
};

}  // namespace

HandlerFunc Logger() {
  const bool color = LogOutput::Instance().color();
  return [color](Context& c) {
    auto start = std::chrono::steady_clock::now();
    c.Next();
    auto latency = std::chrono::steady_clock::now() - start;
    if (latency > std::chrono::minutes(1)) {
      latency = std::chrono::duration_cast<std::chrono::seconds>(latency);
    }
    const detail::ContextState& s = detail::ContextAccess::State(c);
    const char* status_color = color ? StatusColor(s.answer.status) : "";
    const char* method_color = color ? MethodColor(s.method) : "";
    const char* reset = color ? "\033[0m" : "";
    thread_local std::string line;  // reused: no allocation per request once grown
    thread_local std::string path;
    path = s.path;
    if (!s.raw_query.empty()) {
      path += '?';
      path += s.raw_query;
    }
    // Statuses run from 100 to 999: three digits.
    char status_text[4] = {static_cast<char>('0' + s.answer.status / 100 % 10),
                           static_cast<char>('0' + s.answer.status / 10 % 10),
                           static_cast<char>('0' + s.answer.status % 10), '\0'};
    line.assign("[HTTP] ");
    line += detail::CurrentLogTimestamp();
    line += " |";
    line += status_color;
    line += ' ';
    line += status_text;
    line += ' ';
    line += reset;
    line += "| ";
    PadLeft(detail::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(latency)),
            13, line);
    line += " | ";
    PadLeft(s.client_ip, 15, line);
    line += " |";
    line += method_color;
    line += ' ';
    PadRight(s.method, 7, line);
    line += ' ';
    line += reset;
    line += ' ';
    detail::AppendQuotedText(path, line);
    line += '\n';
    for (std::size_t i = 0; i < s.errors.size(); ++i) {
      char num[32];
      std::snprintf(num, sizeof num, "Error #%02zu: ", i + 1);
      line += num;
      line += s.errors[i];
      line += '\n';
    }
    LogOutput::Instance().Write(line);
  };
}

}  // namespace tarq::http
