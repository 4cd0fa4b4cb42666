// The time limit in force on a connection: armed for how long and with what outcome, disarmed,
// or expired. One timer per connection only wakes it to look at the deadline: a wait under way
// that ends before a new, later deadline is left alone and waits on when it ends, so a request
// that moves through its limits, each later than the one before, sets the timer once in a while
// rather than at every step.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

namespace tarq::http::detail {

class Deadline {
 public:
  // What a limit that passes does to the connection.
  enum class Expiry { kClose, kRequestTimeout };

  // The connection the deadline belongs to.
  class Owner {
   public:
    // Keeps the connection alive while a wait is under way.
    virtual std::shared_ptr<void> Hold() = 0;
    // The limit in force has passed (on the connection's thread).
    virtual void Expired(Expiry what) = 0;

   protected:
    ~Owner() = default;
  };

  Deadline(const boost::asio::any_io_executor& executor, Owner& owner);

  // Sets the limit in force: `what` happens `after` from now unless the limit is set again,
  // disarmed or stopped first.
  void Arm(std::chrono::milliseconds after, Expiry what);
  // No limit is in force.
  void Disarm() { armed_ = false; }
  // No limit ever again (the connection closes): a wait under way ends now, and with it its hold
  // on the connection.
  void Stop();

 private:
  using Clock = boost::asio::steady_timer::clock_type;

  void Wait();
  void OnTimer(boost::system::error_code ec);

  Owner& owner_;
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_;  // of the limit in force
  Expiry expiry_ = Expiry::kClose;
  bool armed_ = false;    // a limit is in force
  bool waiting_ = false;  // a wait of the timer is under way
  bool stopped_ = false;
};

}  // namespace tarq::http::detail
