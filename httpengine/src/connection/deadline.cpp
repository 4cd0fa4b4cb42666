// A connection's time limit over one lazily reset timer.
#include "deadline.h"

#include <boost/asio/error.hpp>

namespace tarq::http::detail {

Deadline::Deadline(const boost::asio::any_io_executor& executor, Owner& owner)
    : owner_(owner), timer_(executor) {}

void Deadline::Arm(std::chrono::milliseconds after, Expiry what) {
  deadline_ = Clock::now() + after;
  expiry_ = what;
  armed_ = true;
  if (waiting_ && timer_.expiry() <= deadline_) return;
  timer_.expires_at(deadline_);  // a wait under way ends, as aborted
  Wait();
}

void Deadline::Stop() {
  stopped_ = true;
  armed_ = false;
  timer_.cancel();
}

void Deadline::Wait() {
  waiting_ = true;
  timer_.async_wait([this, hold = owner_.Hold()](boost::system::error_code ec) { OnTimer(ec); });
}

void Deadline::OnTimer(boost::system::error_code ec) {
  if (ec == boost::asio::error::operation_aborted) return;  // a newer wait is under way, or stopped
  waiting_ = false;
  if (stopped_ || !armed_) return;
  if (Clock::now() < deadline_) {
    timer_.expires_at(deadline_);
    return Wait();
  }
  armed_ = false;
  owner_.Expired(expiry_);
}

}  // namespace tarq::http::detail
