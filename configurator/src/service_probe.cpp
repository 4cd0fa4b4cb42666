// The hello probe (one HTTP request over loopback, bounded by a timer) and the log's last entry.
#include "service_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <fstream>

#include "tarq/path.h"

namespace tarq::config {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool AnswersHello(std::string_view port, std::chrono::milliseconds limit) {
  unsigned short number = 0;
  auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (err != std::errc() || end != port.data() + port.size() || number == 0) return false;

  asio::io_context ioc;
  tcp::socket socket(ioc);
  asio::steady_timer timer(ioc, limit);
  static constexpr std::string_view kRequest =
      "GET /tarqapi/v1/hello HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  bool answered = false;
  socket.async_connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), number), [&](boost::system::error_code ec) {
        if (ec) {
          timer.cancel();
          return;
        }
        asio::async_write(
            socket, asio::buffer(kRequest), [&](boost::system::error_code ec, std::size_t) {
              if (ec) {
                timer.cancel();
                return;
              }
              asio::async_read_until(socket, asio::dynamic_buffer(answer), "\r\n",
                                     [&](boost::system::error_code ec, std::size_t) {
                                       answered = !ec && (answer.starts_with("HTTP/1.1 200 ") ||
                                                          answer.starts_with("HTTP/1.0 200 "));
                                       timer.cancel();
                                     });
            });
      });
  timer.async_wait([&](boost::system::error_code ec) {
    if (!ec) socket.close();  // the time is up: the pending operation ends with an error
  });
  ioc.run();
  return answered;
}

std::string LastLogEntry(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return "";
  // The last entries are in the file's end: read no more than that.
  constexpr std::streamoff kTail = 8192;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(size > kTail ? size - kTail : 0);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An entry begins with "[TARQapi]" at the start of a line; a fault's entry has more lines.
  std::size_t at = tail.rfind("[TARQapi]");
  while (at != std::string::npos && at > 0 && tail[at - 1] != '\n')
    at = tail.rfind("[TARQapi]", at - 1);
  if (at == std::string::npos) return "";
  std::string entry = tail.substr(at + std::string_view("[TARQapi]").size());
  constexpr std::size_t kStamp = std::string_view("2026/01/01 00:00:00 ").size();
  entry.erase(0, std::min(kStamp, entry.size()));
  return entry.substr(0, entry.find_first_of("\r\n"));  // a fault's stack stays in the log
}

}  // namespace tarq::config
