// Reading the server's limits: each setting a whole number within its range.
#include "server_limits.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "tarq/settings.h"

namespace tarq::http::detail {
namespace {

constexpr std::size_t kMaxWorkers = 4096;
constexpr std::size_t kMostConnections = 1000000;
constexpr std::size_t kMostSeconds = 86400;
// 1 TiB, or what a size can hold where that is less.
constexpr std::size_t kMostBudget = static_cast<std::size_t>(
    std::min<std::uint64_t>(std::uint64_t{1} << 40, std::numeric_limits<std::size_t>::max()));

// The whole number in `text`, from 1 to `most`; `what` names the unit in the failure's text.
Expected<std::size_t> Number(const char* name, const std::string& text, std::size_t most,
                             const char* what) {
  std::size_t n = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (err != std::errc() || end != text.data() + text.size() || n == 0 || n > most) {
    return Error(std::string(name) + ": \"" + text + "\" is not a number of " + what +
                 " from 1 to " + std::to_string(most));
  }
  return n;
}

Expected<std::chrono::milliseconds> Seconds(const char* name, const std::string& text) {
  auto n = Number(name, text, kMostSeconds, "seconds");
  if (!n) return n.error();
  return std::chrono::milliseconds(static_cast<std::int64_t>(*n) * 1000);
}

}  // namespace

Expected<ServerLimits> ReadServerLimits() {
  ServerLimits limits;
  auto workers = Number("TARQ_HTTP_WORKERS", settings::HttpWorkers(), kMaxWorkers, "threads");
  if (!workers) return workers.error();
  limits.workers = *workers;
  auto connections = Number("TARQ_HTTP_MAX_CONNECTIONS", settings::HttpMaxConnections(),
                            kMostConnections, "connections");
  if (!connections) return connections.error();
  limits.max_connections = *connections;
  auto budget =
      Number("TARQ_HTTP_CLIENT_BUDGET", settings::HttpClientBudget(), kMostBudget, "bytes");
  if (!budget) return budget.error();
  limits.client_budget = *budget;
  auto header = Seconds("TARQ_HTTP_HEADER_TIMEOUT", settings::HttpHeaderTimeout());
  if (!header) return header.error();
  limits.header_timeout = *header;
  auto stall = Seconds("TARQ_HTTP_STALL_TIMEOUT", settings::HttpStallTimeout());
  if (!stall) return stall.error();
  limits.stall_timeout = *stall;
  auto idle = Seconds("TARQ_HTTP_IDLE_TIMEOUT", settings::HttpIdleTimeout());
  if (!idle) return idle.error();
  limits.idle_timeout = *idle;
  return limits;
}

}  // namespace tarq::http::detail
