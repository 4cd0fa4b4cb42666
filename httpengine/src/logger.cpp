// The request log: one line per request on standard output.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "context_state.h"
#include "tarq/http/engine.h"
#include "text_util.h"

namespace tarq::http {

namespace {

// Times each request and writes it to standard output as a single text. Logger returns a handler
// that runs the rest of the chain first and then reads the request's state, so status and errors
// are those left by the later handlers. The helpers choose terminal colours and pad the columns,
// and OutputMutex is shared by all the handlers so that requests finishing together do not mix
// their lines.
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
std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped: "1.5µs" has 6 bytes but
  // counts as 5.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string PadLeft(const std::string& s, std::size_t width) {
  std::size_t w = Width(s);
  return w >= width ? s : std::string(width - w, ' ') + s;
}

std::string PadRight(const std::string& s, std::size_t width) {
  std::size_t w = Width(s);
  return w >= width ? s : s + std::string(width - w, ' ');
}

std::mutex& OutputMutex() {
  static std::mutex* m = new std::mutex();  // never destroyed: threads log until the process ends
  return *m;
}

}  // namespace

HandlerFunc Logger() {
  // Asked once, when the handler is made, and copied into it; output that is not a terminal gets
  // empty colour strings.
  const bool color = ::isatty(STDOUT_FILENO) == 1;
  return [color](Context& c) {
    auto start = std::chrono::steady_clock::now();
    // If an exception leaves this call, the rest is skipped and no line is written.
    c.Next();
    auto latency = std::chrono::steady_clock::now() - start;
    // Above a minute the fraction is cut off, so 63.4 s is logged as 63 s.
    if (latency > std::chrono::minutes(1)) {
      latency = std::chrono::duration_cast<std::chrono::seconds>(latency);
    }
    const detail::ContextState& s = detail::ContextAccess::State(c);
    std::string path = s.path;
    if (!s.raw_query.empty()) path += "?" + s.raw_query;
    std::string errors;
    for (std::size_t i = 0; i < s.errors.size(); ++i) {
      char num[32];
      std::snprintf(num, sizeof num, "%02zu", i + 1);
      errors += "Error #" + std::string(num) + ": " + s.errors[i] + "\n";
    }
    const char* status_color = color ? StatusColor(s.status) : "";
    const char* method_color = color ? MethodColor(s.method) : "";
    const char* reset = color ? "\033[0m" : "";
    std::string latency_text =
        detail::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(latency));
    char status_text[16];
    std::snprintf(status_text, sizeof status_text, "%3d", s.status);
    std::string line = "[HTTP] " + detail::LogTimestamp(std::chrono::system_clock::now()) + " |" +
                       status_color + " " + status_text + " " + reset + "| " +
                       PadLeft(latency_text, 13) + " | " + PadLeft(s.client_ip, 15) + " |" +
                       method_color + " " + PadRight(s.method, 7) + " " + reset + " " +
                       detail::GoQuote(path) + "\n";
    line += errors;
    // Taken only once the text is complete, so formatting never holds up other threads.
    std::lock_guard<std::mutex> lock(OutputMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
}

}  // namespace tarq::http
