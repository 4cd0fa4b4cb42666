// A server that accepts the connection and then says nothing: the client gives up after its
// read time-out instead of waiting for ever (here one second).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include "tarq/mail/smtp.h"

namespace tarq::mail {
namespace {

TEST(SmtpTimeouts, ASilentServerEndsTheSessionWithATimeout) {
  namespace asio = boost::asio;
  asio::io_context io;
  // Listening only: the system completes the connection, nobody ever reads or writes.
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = silent.local_endpoint().port();

  auto client = smtp::Client::Dial("127.0.0.1", port, {.timeouts = {.greeting = 1}});
  ASSERT_FALSE(client);
  const boost::system::error_code timed_out = asio::error::timed_out;
  EXPECT_EQ(client.error().text(), "smtp: read: " + timed_out.message());
}

}  // namespace
}  // namespace tarq::mail
