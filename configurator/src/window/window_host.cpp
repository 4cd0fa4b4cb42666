// The window host over Boost.Beast: one thread, one io_context; page events run their
// handlers right on it, one at a time.
#include "window/window_host.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarq/json_reader.h"
#include "tarq/path.h"
#include "window/folder_browser.h"

namespace tarq::config {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kAssets = {{
    {"page.js", "text/javascript; charset=utf-8"},
    {"qrcode.js", "text/javascript; charset=utf-8"},
    {"page.css", "text/css; charset=utf-8"},
    {"bootstrap.min.css", "text/css; charset=utf-8"},
    {"page.html", "text/html; charset=utf-8"},
}};

bool SameText(std::string_view a, std::string_view b) {
  // Compares in time that depends on the length only.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Session;

}  // namespace

struct Host {
  Host(const WindowHostOptions& o, Element& r, ElementTreeUi& u)
      : options(o), root(r), ui(u), grace(io) {}

  const WindowHostOptions& options;
  Element& root;
  ElementTreeUi& ui;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer grace;
  std::string token = MakeWindowToken();
  int pages = 0;  // open presence connections
  std::vector<std::weak_ptr<Session>> presences;
  // A sign-in's redirect receiver (WindowServices::ReceiveRedirects), on this thread only.
  std::function<std::string(std::string_view target)> receiver;

  void Accept();
  // Tells every open page to show the tree again.
  void NotifyPages();
  void PageOpened() {
    ++pages;
    grace.cancel();
  }
  void PageClosed() {
    if (--pages > 0) return;
    StopAfter(options.grace);
  }
  void StopAfter(std::chrono::milliseconds wait) {
    grace.expires_after(wait);
    grace.async_wait([this](beast::error_code ec) {
      if (!ec && pages == 0) io.stop();
    });
  }
};

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Host& host) : socket_(std::move(socket)), host_(host) {}

  void Read() {
    parser_.emplace();
    parser_->body_limit(1 << 20);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec) self->Handle(self->parser_->release());
                     });
  }

  // Tells the page over its presence connection to show the tree again.
  void Push() {
    if (writing_) {
      again_ = true;
      return;
    }
    writing_ = true;
    static const std::string kTree = "data: tree\n\n";
    asio::async_write(socket_, asio::buffer(kTree),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        if (!ec && std::exchange(self->again_, false)) self->Push();
                      });
  }

 private:
  void Handle(Request req) {
    std::string_view target = req.target();
    // A provider's sign-in page sends the browser back to the address's root with a query.
    if (req.method() == http::verb::get && target.starts_with("/?")) {
      if (!host_.receiver)  // a sign-in cancelled or done: the browser came back too late
        return Send(Answer(req, http::status::not_found, "text/html; charset=utf-8",
                           "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">"
                           "<title>TarqConfig</title></head><body><p>TarqConfig no espera "
                           "ningún inicio de sesión: vuelva a TarqConfig e inicie sesión de "
                           "nuevo.</p></body></html>"));
      // A copy: the receiver may end the receiving (StopRedirects) while it runs.
      const auto receive = host_.receiver;
      std::string page = receive(target);
      host_.NotifyPages();
      return Send(Answer(req, http::status::ok, "text/html; charset=utf-8", std::move(page)));
    }
    std::string prefix = "/" + host_.token + "/";
    if (target.size() < prefix.size() || !SameText(target.substr(0, prefix.size()), prefix))
      return Send(Answer(req, http::status::forbidden, "text/plain; charset=utf-8", "Forbidden\n"));
    std::string_view path = target.substr(prefix.size());
    path = path.substr(0, path.find('?'));

    if (path == "presence" && req.method() == http::verb::get) return HoldPresence();
    if (path.empty() && req.method() == http::verb::get) return SendAsset(req, "page.html");
    if (req.method() == http::verb::get) {
      for (const auto& [name, type] : kAssets)
        if (path == name) return SendAsset(req, name);
      if (path == "view")
        return Send(
            Answer(req, http::status::ok, "text/html; charset=utf-8", RenderHtml(host_.root)));
    }
    if (req.method() == http::verb::post && path == "event") return Event(req);
    if (req.method() == http::verb::post && path == "folders") return Folders(req);
    Send(Answer(req, http::status::not_found, "text/plain; charset=utf-8", "Not found\n"));
  }

  void Event(const Request& req) {
    auto event = ParseWindowEvent(req.body());
    if (!event)
      return Send(Answer(req, http::status::bad_request, "text/plain; charset=utf-8",
                         event.error().text()));
    try {
      host_.ui.Dispatch(host_.root, *event);
    } catch (const std::exception& e) {
      std::cerr << "TarqConfig: the handler of " << event->event << " failed: " << e.what() << "\n";
    }
    Send(Answer(req, http::status::ok, "text/html; charset=utf-8", RenderHtml(host_.root)));
  }

  void Folders(const Request& req) {
    auto json = ParseJson(req.body(), true);
    std::string path;
    if (json && json->is_object() && json->contains("path") && (*json)["path"].is_string())
      path = (*json)["path"].get<std::string>();
    Send(Answer(req, http::status::ok, "application/json; charset=utf-8", ListFolderJson(path)));
  }

  void SendAsset(const Request& req, std::string_view name) {
    std::string_view type = "application/octet-stream";
    for (const auto& [n, t] : kAssets)
      if (n == name) type = t;
    auto body = ReadFile(host_.options.asset_dir + "/" + std::string(name));
    if (!body) {
      std::cerr << "TarqConfig: missing page file " << host_.options.asset_dir << "/" << name
                << "\n";
      return Send(Answer(req, http::status::not_found, "text/plain; charset=utf-8", "Not found\n"));
    }
    Send(Answer(req, http::status::ok, type, std::move(*body)));
  }

  static Response Answer(const Request& req, http::status status, std::string_view type,
                         std::string body) {
    Response res{status, req.version()};
    res.set(http::field::server, "TarqConfig");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Content-Security-Policy",
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "frame-ancestors 'none'");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  void Send(Response res) {
    auto owned = std::make_shared<Response>(std::move(res));
    http::async_write(socket_, *owned,
                      [self = shared_from_this(), owned](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (owned->keep_alive()) {
                          self->Read();
                        } else {
                          beast::error_code ignored;
                          self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                        }
                      });
  }

  // The page's presence: an event stream that stays open as long as the page lives.
  void HoldPresence() {
    host_.PageOpened();
    host_.presences.push_back(weak_from_this());
    static const std::string kHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\n\r\nretry: 1000\n\n";
    writing_ = true;
    asio::async_write(socket_, asio::buffer(kHead),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        if (ec) return self->host_.PageClosed();
                        if (std::exchange(self->again_, false)) self->Push();
                        self->WaitForClose();
                      });
  }

  void WaitForClose() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->host_.PageClosed();
                              self->WaitForClose();
                            });
  }

  tcp::socket socket_;
  Host& host_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 256> scratch_{};
  bool writing_ = false;  // a write on the presence connection is under way
  bool again_ = false;    // and another push is due after it
};

}  // namespace

void Host::NotifyPages() {
  std::erase_if(presences, [](const std::weak_ptr<Session>& p) { return p.expired(); });
  for (const auto& p : presences)
    if (auto session = p.lock()) session->Push();
}

void Host::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      std::cerr << "TarqConfig: accept: " << ec.message() << "\n";
    } else {
      std::make_shared<Session>(std::move(socket), *this)->Read();
    }
    Accept();
  });
}

std::string MakeWindowToken() {
  std::random_device rd;  // the kernel's random source
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t r = rd();
    for (int k = 0; k < 4; ++k, r >>= 8) {
      token += kHex[(r >> 4) & 0xF];
      token += kHex[r & 0xF];
    }
  }
  return token;
}

Expected<WindowEvent> ParseWindowEvent(std::string_view text) {
  auto json = ParseJson(text, true);
  if (!json) return json.error();
  const Json& j = *json;
  if (!j.is_object()) return Error("event: not an object");
  WindowEvent ev;
  if (j.contains("target") && j["target"].is_string()) ev.target = j["target"].get<std::string>();
  if (j.contains("event") && j["event"].is_string()) ev.event = j["event"].get<std::string>();
  if (j.contains("values") && j["values"].is_array()) {
    for (const Json& v : j["values"]) {
      if (!v.is_object() || !v.contains("id") || !v["id"].is_string()) continue;
      ControlValue cv;
      cv.id = v["id"].get<std::string>();
      if (v.contains("value") && v["value"].is_string()) cv.value = v["value"].get<std::string>();
      if (v.contains("index") && v["index"].is_number_integer())
        cv.chosen_index = v["index"].get<int>();
      ev.values.push_back(std::move(cv));
    }
  }
  return ev;
}

WindowHost::WindowHost(WindowHostOptions options) : options_(std::move(options)) {}
WindowHost::~WindowHost() = default;

MaybeError WindowHost::Run(Element& root, ElementTreeUi& ui) {
  Host host(options_, root, ui);
  beast::error_code ec;
  tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
  host.acceptor.open(local.protocol(), ec);
  if (!ec) host.acceptor.bind(local, ec);
  if (!ec) host.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error("cannot open the window's local address: " + ec.message());

  asio::signal_set signals(host.io, SIGINT, SIGTERM);
  signals.async_wait([&host](beast::error_code e, int) {
    if (!e) host.io.stop();
  });

  host.Accept();
  {
    std::lock_guard lock(live_mutex_);
    live_ = &host;
  }
  struct Gone {  // no task is posted to the host once it is gone
    WindowHost& w;
    ~Gone() {
      std::lock_guard lock(w.live_mutex_);
      w.live_ = nullptr;
    }
  } gone{*this};
  std::string url = "http://127.0.0.1:" + std::to_string(host.acceptor.local_endpoint().port()) +
                    "/" + host.token + "/";
  if (options_.open_window) options_.open_window(url);
  if (options_.first_page_wait.count() > 0) host.StopAfter(options_.first_page_wait);
  host.io.run();
  return std::nullopt;
}

void WindowHost::Post(std::function<void()> task) {
  std::lock_guard lock(live_mutex_);
  if (live_ == nullptr) return;
  Host* host = live_;
  asio::post(host->io, [host, task = std::move(task)] {
    task();
    host->NotifyPages();
  });
}

bool WindowHost::OpenAddress(const std::string& url) {
  return options_.open_address && options_.open_address(url);
}

Expected<std::string> WindowHost::ReceiveRedirects(
    std::function<std::string(std::string_view target)> receive) {
  std::lock_guard lock(live_mutex_);
  if (live_ == nullptr) return Error("la ventana no está abierta");
  beast::error_code ec;
  const auto local = live_->acceptor.local_endpoint(ec);
  if (ec) return Error("cannot read the window's local address: " + ec.message());
  live_->receiver = std::move(receive);
  return "http://127.0.0.1:" + std::to_string(local.port()) + "/";
}

void WindowHost::StopRedirects() {
  std::lock_guard lock(live_mutex_);
  if (live_ != nullptr) live_->receiver = nullptr;
}

}  // namespace tarq::config
