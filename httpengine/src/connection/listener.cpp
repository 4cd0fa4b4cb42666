// The accept loop: one accept outstanding at a time.
#include "listener.h"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <cstdio>

#include "error_output.h"
#include "listen_address.h"
#include "session.h"

namespace tarq::http::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool IsTemporaryAcceptError(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::interrupted || ec == asio::error::try_again || ec.value() == ENFILE ||
         ec.value() == EPROTO;
}

}  // namespace

Listener::Listener(asio::io_context& ioc, std::vector<asio::io_context*> io_threads,
                   tcp::acceptor acceptor, std::string where, AddressFilter filter,
                   std::shared_ptr<const RequestHandler> handler, WorkerLanes& pool,
                   ConnectionTable& table, ClientBudget& budget, const ServerLimits& limits,
                   std::function<void(std::string)> on_failure)
    : ioc_(ioc),
      io_threads_(std::move(io_threads)),
      acceptor_(std::move(acceptor)),
      where_(std::move(where)),
      filter_(std::move(filter)),
      handler_(std::move(handler)),
      pool_(pool),
      table_(table),
      budget_(budget),
      limits_(limits),
      on_failure_(std::move(on_failure)),
      retry_timer_(ioc) {}

void Listener::Start() { Accept(); }

void Listener::Accept() {
  // Each connection on one I/O thread: its reads, writes and timer never run at once.
  asio::io_context& thread = *io_threads_[next_thread_];
  next_thread_ = (next_thread_ + 1) % io_threads_.size();
  acceptor_.async_accept(
      thread.get_executor(),
      [self = shared_from_this()](const boost::system::error_code& ec, tcp::socket socket) {
        self->OnAccept(ec, std::move(socket));
      });
}

void Listener::OnAccept(const boost::system::error_code& ec, tcp::socket socket) {
  if (ec) {
    if (!IsTemporaryAcceptError(ec)) {
      on_failure_("accept tcp " + where_ + ": accept4: " + ErrorText(ec));
      return;
    }
    backoff_ = backoff_.count() == 0 ? std::chrono::milliseconds(5) : backoff_ * 2;
    if (backoff_ > std::chrono::seconds(1)) backoff_ = std::chrono::seconds(1);
    {
      std::lock_guard<std::mutex> lock(ErrorMutex());
      std::fprintf(stderr, "http: Accept error: %s; retrying in %lldms\n", ErrorText(ec).c_str(),
                   static_cast<long long>(backoff_.count()));
      std::fflush(stderr);
    }
    retry_timer_.expires_after(backoff_);
    retry_timer_.async_wait(
        [self = shared_from_this()](const boost::system::error_code&) { self->Accept(); });
    return;
  }
  backoff_ = std::chrono::milliseconds(0);
  boost::system::error_code peer_ec;
  const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
  if (peer_ec || !filter_.Allows(peer.address())) {
    socket.close(peer_ec);  // not allowed (or already gone): nothing is read from it
    return Accept();
  }
  admitting_.emplace(std::move(socket));
  Admit();
}

void Listener::Admit() {
  const bool room = table_.MakeRoom(
      [self = shared_from_this()] { asio::post(self->ioc_, [self] { self->Admit(); }); });
  if (!room) return;  // admitted once a connection ends or waits
  std::make_shared<Session>(std::move(*admitting_), *handler_, pool_, table_, budget_, limits_)
      ->Start();
  admitting_.reset();
  Accept();
}

}  // namespace tarq::http::detail
