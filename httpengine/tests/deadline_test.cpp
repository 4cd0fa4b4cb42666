// A connection's time limit: it expires with the outcome it was armed with, not once disarmed,
// stopped or set again further off, and a wait under way stops holding the connection once the
// deadline is stopped. The I/O context is run by hand; no test waits for time to pass.
#include "deadline.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace tarq::http::detail {
namespace {

using namespace std::chrono_literals;
using Expiry = Deadline::Expiry;

class Owner : public Deadline::Owner {
 public:
  std::shared_ptr<void> Hold() override { return token; }
  void Expired(Expiry what) override { expired = what; }

  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::optional<Expiry> expired;
};

TEST(Deadline, ExpiresAsArmed) {
  boost::asio::io_context ioc;
  Owner owner;
  Deadline deadline(ioc.get_executor(), owner);
  deadline.Arm(0ms, Expiry::kRequestTimeout);
  EXPECT_GT(owner.token.use_count(), 1);  // a wait holds the connection
  ioc.run();
  EXPECT_EQ(owner.expired, Expiry::kRequestTimeout);
  EXPECT_EQ(owner.token.use_count(), 1);
}

TEST(Deadline, SetAgainCloserExpiresSooner) {
  boost::asio::io_context ioc;
  Owner owner;
  Deadline deadline(ioc.get_executor(), owner);
  deadline.Arm(1h, Expiry::kClose);
  deadline.Arm(0ms, Expiry::kClose);  // a new wait replaces the far one
  ioc.run();
  EXPECT_EQ(owner.expired, Expiry::kClose);
}

TEST(Deadline, NothingExpiresOnceDisarmedOrSetFurther) {
  boost::asio::io_context ioc;
  Owner owner;
  Deadline deadline(ioc.get_executor(), owner);
  deadline.Arm(0ms, Expiry::kClose);
  deadline.Disarm();
  ioc.run();
  EXPECT_FALSE(owner.expired);
  EXPECT_EQ(owner.token.use_count(), 1);

  ioc.restart();
  deadline.Arm(0ms, Expiry::kClose);
  deadline.Arm(1h, Expiry::kRequestTimeout);  // the wait under way ends first and waits on
  ioc.poll();
  EXPECT_FALSE(owner.expired);
  EXPECT_GT(owner.token.use_count(), 1);
  deadline.Stop();
  ioc.poll();
  EXPECT_FALSE(owner.expired);
  EXPECT_EQ(owner.token.use_count(), 1);  // nothing holds the connection any more
}

}  // namespace
}  // namespace tarq::http::detail
