// Integration test: starts the example server (tests/example_server.cpp) on a free port in a
// temporary folder and talks HTTP/1.1 to it over TCP.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The number is set on a file and the text is compared with Last-Modified and sent in
// If-Modified-Since, so both must name the same second.
constexpr std::time_t kMtime = 1614834367;  // Thu, 04 Mar 2021 05:06:07 GMT
constexpr const char* kMtimeText = "Thu, 04 Mar 2021 05:06:07 GMT";
// 19 bytes with the newline. The range tests index into it: bytes 0-3 are "%PDF" and bytes 5-7 are
// "1.4". Another text here needs other literals there.
const std::string kPdf = "%PDF-1.4 test file\n";

// The cast to unsigned char matters for bytes from 0x80 up: where char is signed they are
// negative, and std::tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file that cannot be opened reads as an empty string, with no error. Callers that need the file
// check that it exists first, since std::stoi throws on empty text.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the folders above the file and replaces a file already there. The stream is a temporary,
// so the text is flushed and the file closed when the statement ends, before a server is asked for
// it.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void SetMtime(const fs::path& p) {
  // Access time first, then modification time. The microseconds are zero because HTTP dates carry
  // whole seconds.
  timeval tv[2] = {{kMtime, 0}, {kMtime, 0}};
  ::utimes(p.c_str(), tv);
}

// One answer with its fields in a map: of a field sent twice, the last value stays.
struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool Has(const std::string& name) const { return headers.count(Lower(name)) != 0; }
  // Gives an empty string for an absent header as well as for an empty one; Has tells the two
  // apart.
  std::string H(const std::string& name) const {
    auto it = headers.find(Lower(name));
    return it == headers.end() ? "" : it->second;
  }
};

// A blocking connection to the server. Bytes read past the end of one answer stay in buf_ for the
// next Read, which is what lets pipelined answers be read one by one. ClosedByPeer and ReadToEnd
// must therefore look at buf_ before the socket.
class Client {
 public:
  // `receive_buffer`: a small one makes the server's writes stall once it is full.
  // `from`: the loopback address the client connects from.
  explicit Client(unsigned short port, int receive_buffer = 0, const char* from = nullptr)
      : sock_(ioc_) {
    sock_.open(tcp::v4());
    if (receive_buffer > 0)
      sock_.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    if (from != nullptr) sock_.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    sock_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }

  // Throws when the connection fails. Tests that expect the server to close while they are still
  // sending use TrySend or an error code instead.
  void Send(std::string_view raw) { asio::write(sock_, asio::buffer(raw.data(), raw.size())); }

  // Reads one answer; empty optional when the connection closed first.
  std::optional<Response> Read(bool head = false) {
    // A parser serves for one message, so each call makes a new one. Its default body limit is
    // lifted to keep the size of an answer from being the reason a read fails.
    bhttp::response_parser<bhttp::string_body> p;
    p.body_limit(boost::none);
    // An answer to HEAD may state a Content-Length with no body behind it. Without the skip the
    // read would wait for bytes that do not come.
    if (head) p.skip(true);
    beast::error_code ec;
    bhttp::read(sock_, buf_, p, ec);
    // Any read error ends here, a malformed or truncated answer as well as a closed connection.
    if (ec) return std::nullopt;
    Response r;
    r.status = static_cast<int>(p.get().result_int());
    for (const auto& f : p.get()) r.headers[Lower(std::string(f.name_string()))] = f.value();
    r.body = p.get().body();
    return r;
  }

  Response Do(const std::string& method, const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers = {},
              const std::string& body = "") {
    // The caller's headers go in as given and unchecked, so a test can repeat a field or send a
    // malformed value.
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    // A POST states its length even when it is zero; other methods do so only when they carry a
    // body.
    if (!body.empty() || method == "POST") {
      req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n" + body;
    Send(req);
    auto r = Read(method == "HEAD");
    EXPECT_TRUE(r) << method << " " << target << ": no answer";
    // With no answer the expectation above has already failed. The empty Response has status 0, so
    // the caller's own checks fail too instead of reading an empty optional.
    return r.value_or(Response{});
  }

  // True when the server closed the connection (nothing more to read).
  bool ClosedByPeer() {
    // Bytes left over from an earlier read mean the server sent more than the test consumed, which
    // is not a silent close.
    if (buf_.size() > 0) return false;
    char c;
    beast::error_code ec;
    // Blocks until the server sends something or closes, so the time limit tests wait here for the
    // close itself. A byte that does arrive is consumed and gives false.
    sock_.read_some(asio::buffer(&c, 1), ec);
    // A reset counts as a close: TCP commonly sends one when a side closes with input it has not
    // read.
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

  // Sends `raw`; false once the server has closed the connection.
  bool TrySend(std::string_view raw) {
    // The false may come one write late, since the local system can accept bytes before it learns
    // that the other side has closed. Callers therefore send in a loop or go on to read the
    // answer.
    beast::error_code ec;
    asio::write(sock_, asio::buffer(raw.data(), raw.size()), ec);
    return !ec;
  }

  // Everything the server sends until it closes the connection.
  std::string ReadToEnd() {
    // Starts with what earlier reads left in buf_, then empties it, so the text has no gap and a
    // later call does not return the same bytes twice.
    std::string raw(static_cast<const char*>(buf_.data().data()), buf_.size());
    buf_.consume(buf_.size());
    beast::error_code ec;
    // Without a completion condition this read ends only with an error, normally end of file. The
    // error is dropped and whatever arrived before it is returned, so a connection cut in the
    // middle of an answer gives the part received.
    asio::read(sock_, asio::dynamic_buffer(raw), ec);
    return raw;
  }

  tcp::socket& socket() { return sock_; }

 private:
  asio::io_context ioc_;
  tcp::socket sock_;
  beast::flat_buffer buf_;
};

// The exit code stays -1 when the process was ended by a signal or had to be killed for running
// too long.
struct ProcessResult {
  int exit_code = -1;
  std::string err;
};

// Starts `args` with standard output and error into files; `env` adds NAME=value entries.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
            const std::vector<std::string>& env = {}) {
  std::vector<std::string> env_text;
  // Copies the inherited environment into strings owned here and adds the caller's entries. This
  // happens before the fork, so the child finds its environment ready.
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  // The pointers refer into env_text, which must not grow or be destroyed before execve has used
  // them.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // From here to the end of the block the child runs. It truncates the log files, so each start
    // of a server begins with empty ones.
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // execve takes pointers to non-const char but leaves the text alone, hence the cast. It does
    // not search PATH, so the first argument must be a path. The exit after it is reached only if
    // execve failed; _exit skips the exit handlers and stream buffers copied from the test
    // process.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Only the parent gets here. A failed fork gives -1, which the suite's setup asserts against.
  return pid;
}

class ServerTest : public ::testing::Test {
 protected:
  // Builds one folder tree and starts one server for the whole suite, so its logs and connections
  // are common to the tests. The folders fonts, img, dist and views are left out on purpose of the
  // table in Cases: routes to them must answer 404.
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array, not a
    // string literal.
    char tmpl[] = "/tmp/tarq_http_test_XXXXXX";
    root_ = ::mkdtemp(tmpl);
    const fs::path r = root_;
    WriteFile(r / "files/a.pdf", kPdf);
    SetMtime(r / "files/a.pdf");
    WriteFile(r / "files/sub/x.txt", "x\n");
    WriteFile(r / "files/withindex/index.html", "<p>index</p>\n");
    // These names need care in the listing: a space and "?" are percent-encoded in the link,
    // "<b>&" is escaped as HTML in the text, and "a:b.txt" is linked as "./a:b.txt" so that "a:"
    // is not taken for a URL scheme.
    WriteFile(r / "files/with space.txt", "s");
    WriteFile(r / "files/q?x.txt", "q");
    WriteFile(r / "files/<b>&.txt", "b");
    WriteFile(r / "files/a:b.txt", "c");
    WriteFile(r / "public/index.html",
              "<!DOCTYPE html>\n<html><head><!-- build 42 -->\n"
              "<script>var api = \"http://host/tarqapi\"; // the API\n</script>\n"
              "<style>/* theme */ body { margin: 0 }</style></head>\n"
              "<body><p>1 < 2</p></body></html>\n");
    WriteFile(r / "public/bad.html", "<p>{{.Unknown}}</p>");
    WriteFile(r / "public/css/site.css", "body{}\n");
    fs::create_directories(r / "public/css/empty");
    WriteFile(r / "public/js/app.js", "let a = 1;\n");
    WriteFile(r / "promos/p1.jpg", std::string("\xFF\xD8\xFF\xE0jpegdata", 12));
    // Without an extension the type can come only from the content, and the first eight bytes are
    // the PNG signature. Both byte strings here are exactly 12 long, as their explicit lengths
    // say.
    WriteFile(r / "promos/noext", std::string("\x89PNG\r\n\x1a\n0000", 12));

    pid_ = Spawn({EXAMPLE_SERVER, root_, root_ + "/port"}, r / "out.log", r / "err.log");
    ASSERT_GT(pid_, 0);
    // The appearance of the port file is the sign that the server is up. The wait is 300 times 50
    // ms, 15 seconds at most, and a failure then shows the server's error log.
    for (int i = 0; i < 300 && !fs::exists(r / "port"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(r / "port")) << ReadFile(r / "err.log");
    port_ = static_cast<unsigned short>(std::stoi(ReadFile(r / "port")));
  }

  static void TearDownTestSuite() {
    // pid_ is still -1 when no server was started, and kill with -1 would signal every process the
    // user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // With an error code remove_all does not throw, so a file that cannot be removed does not fail
    // the suite.
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Both logs are read afresh on each call and hold everything since the suite started, including
  // lines caused by earlier tests. A search in them should be for text that is specific to the
  // test.
  static std::string Stdout() { return ReadFile(fs::path(root_) / "out.log"); }
  static std::string Stderr() { return ReadFile(fs::path(root_) / "err.log"); }

  // Runs the example server with `address` and waits for it to end (at most 20 s).
  static ProcessResult RunServerExpectingFailure(const std::string& address,
                                                 const std::vector<std::string>& env = {}) {
    fs::path r = root_;
    pid_t pid = Spawn({EXAMPLE_SERVER, root_, root_ + "/port2", address}, r / "out2.log",
                      r / "err2.log", env);
    ProcessResult result;
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      // With WNOHANG waitpid returns 0 at once while the process runs and its pid once it has
      // ended, which also reaps it.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = ReadFile(r / "err2.log");
        return result;
      }
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Reached when the server did not end by itself. The exit code is still -1, so a caller that
    // expects 1 fails, and the log tells how far the server got.
    result.err = ReadFile(r / "err2.log");
    return result;
  }

  // Another example server with the settings `env`, on a free port, until it goes out of scope.
  class OtherServer {
   public:
    explicit OtherServer(const std::vector<std::string>& env) {
      const fs::path r = root_;
      // A port file left by an earlier server would be taken for the new one's and give a port
      // nobody listens on.
      fs::remove(r / "port4");
      pid_ = Spawn({EXAMPLE_SERVER, root_, root_ + "/port4"}, r / "out4.log", r / "err4.log", env);
      for (int i = 0; i < 300 && !fs::exists(r / "port4"); ++i) std::this_thread::sleep_for(50ms);
      // Without a port file port_ stays 0. A constructor cannot use the ASSERT macros, so the
      // tests check the port themselves.
      if (fs::exists(r / "port4"))
        port_ = static_cast<unsigned short>(std::stoi(ReadFile(r / "port4")));
    }
    // Waits for the process to end, so that the next OtherServer does not share the port file and
    // logs with one still running.
    ~OtherServer() {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    unsigned short port() const { return port_; }

   private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
  };

  // Static because the suite's setup runs before there is a test object, and each test gets an
  // object of its own.
  static inline std::string root_;
  static inline pid_t pid_ = -1;
  static inline unsigned short port_ = 0;
};

// One request and what its answer must look like. Headers not listed are not checked.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> request_headers;
  std::string request_body;
  int status;
  // Expected answer headers; std::nullopt: the header must be absent.
  std::vector<std::pair<std::string, std::optional<std::string>>> headers;
  // An empty string demands an empty body, while std::nullopt leaves the body unchecked.
  std::optional<std::string> body;  // exact body, when given
};

// The fields expected on answers that passed through the handler chain and keep the connection
// open.
const std::vector<std::pair<std::string, std::optional<std::string>>> kCors = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Headers", "Origin, auth, Content-Type, Accept"},
    {"Access-Control-Allow-Methods", "POST, GET, OPTIONS"},
    {"Connection", "keep-alive"},
};

// Adds to kCors rather than replacing: a name given here that kCors also has is checked against
// both values.
std::vector<std::pair<std::string, std::optional<std::string>>> With(
    std::vector<std::pair<std::string, std::optional<std::string>>> more) {
  auto all = kCors;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// public/index.html as it must be sent: the comments of HTML, script and style are gone, the style
// comment leaving one space of its own beside the one that followed it, and the "<" in the text is
// escaped. The "//" inside the quoted URL must survive, as it is no comment.
const std::string kPage =
    "<!DOCTYPE html>\n<html><head>\n"
    "<script>var api = \"http://host/tarqapi\"; \n</script>\n"
    "<style>  body { margin: 0 }</style></head>\n"
    "<body><p>1 &lt; 2</p></body></html>\n";

// Names are in byte order: "<" sorts before letters, "a.pdf" before "a:b.txt", and "with
// space.txt" before "withindex". Folders end in a slash. A file added to files/ and left there by
// another test would break this text.
const std::string kFilesListing =
    "<pre>\n"
    "<a href=\"%3Cb%3E&.txt\">&lt;b&gt;&amp;.txt</a>\n"
    "<a href=\"a.pdf\">a.pdf</a>\n"
    "<a href=\"./a:b.txt\">a:b.txt</a>\n"
    "<a href=\"q%3Fx.txt\">q?x.txt</a>\n"
    "<a href=\"sub/\">sub/</a>\n"
    "<a href=\"with%20space.txt\">with space.txt</a>\n"
    "<a href=\"withindex/\">withindex/</a>\n"
    "</pre>\n";

// clang-format off
std::vector<Case> Cases() {
  // The length as text, "19" for the present content, so that the Content-Length and Content-Range
  // values follow kPdf when it changes. The literal lengths in the table do not: 23 is the
  // greeting's JSON, and 18 is the "404 page not found" that a HEAD request gets only as a number.
  const std::string n = std::to_string(kPdf.size());
  const std::string html = "text/html; charset=utf-8";
  // Some rows hinge on one detail. A GET redirect is 301, but a POST one is 307, which makes the
  // client repeat method and body. "a%2Fb" is decoded before routing, so it is two segments and a
  // one-segment parameter does not match. In If-None-Match, " , *" still counts as "*", while in
  // "a, *" the unquoted a is malformed and the header has no effect. A Range whose If-Range date
  // differs from the file's gets the whole file with 200.
  return {
      // The API group, redirects and the 404 answer.
      {"greeting", "GET", "/tarqapi/v1/hello", {}, "", 200,
       With({{"Content-Type", "application/json; charset=utf-8"}, {"Content-Length", "23"}}),
       R"({"msg":"Hello TARQAPI"})"},
      {"greeting with slash", "GET", "/tarqapi/v1/hello/", {}, "", 301,
       With({{"Location", "/tarqapi/v1/hello"}, {"Content-Type", html}}),
       "<a href=\"/tarqapi/v1/hello\">Moved Permanently</a>.\n\n"},
      {"redirect keeps query", "GET", "/tarqapi/v1/hello/?a=1&b=%20", {}, "", 301,
       {{"Location", "/tarqapi/v1/hello?a=1&b=%20"}}, std::nullopt},
      {"POST redirect is 307", "POST", "/tarqapi/v1/nota/facturar/", {}, "{}", 307,
       With({{"Location", "/tarqapi/v1/nota/facturar"}, {"Content-Type", std::nullopt}}), ""},
      {"POST body", "POST", "/tarqapi/v1/nota/facturar", {}, R"({"a":1})", 200, {},
       R"({"size":7})"},
      {"param beside static of another method", "GET", "/tarqapi/v1/nota/facturar", {}, "", 200,
       {}, "nota:facturar"},
      {"no 405", "PUT", "/tarqapi/v1/cia", {}, "", 404, With({{"Content-Type", "text/plain"}}),
       "404 page not found"},
      {"case counts", "GET", "/TARQAPI/v1/hello", {}, "", 404, {}, "404 page not found"},
      {"HEAD without a route", "HEAD", "/tarqapi/v1/hello", {}, "", 404,
       {{"Content-Length", "18"}}, ""},
      {"OPTIONS anywhere", "OPTIONS", "/nowhere/at/all", {}, "", 200,
       With({{"Content-Length", "0"}}), ""},
      {"OPTIONS on a route", "OPTIONS", "/tarqapi/v1/hello", {}, "", 200, kCors, ""},
      {"query and params", "GET", "/tarqapi/v1/cliente/42?sucursal=3&x=a+b%21", {}, "", 200,
       {{"Content-Type", "text/plain; charset=utf-8"}}, "42|3|a b!"},
      {"decoded param", "GET", "/tarqapi/v1/cliente/a%20b", {}, "", 200, {}, "a b||"},
      {"decoded slash splits the path", "GET", "/tarqapi/v1/cliente/a%2Fb", {}, "", 404, {},
       "404 page not found"},
      {"raw query", "GET", "/tarqapi/v1/echo-query?a=%20b&c", {}, "", 200, {},
       "/tarqapi/v1/echo-query?a=%20b&c"},
      {"nothing written", "GET", "/tarqapi/v1/nothing", {}, "", 200,
       {{"Content-Length", "0"}, {"Content-Type", std::nullopt}}, ""},
      {"status only", "GET", "/tarqapi/v1/status-only", {}, "", 202, {}, ""},
      {"fault", "GET", "/tarqapi/v1/panic", {}, "", 500,
       With({{"Content-Length", "0"}, {"Content-Type", std::nullopt}}), ""},
      {"fault after writing", "GET", "/tarqapi/v1/written-then-throw", {}, "", 200, {},
       R"({"partial":true})"},
      {"recorded error", "GET", "/tarqapi/v1/error", {}, "", 500, {},
       R"({"msg":"recorded failure"})"},

      // The page.
      {"page", "GET", "/", {}, "", 200, With({{"Content-Type", html}}), kPage},
      {"page only at /", "GET", "/index.html", {}, "", 404, {}, "404 page not found"},
      {"HEAD page", "HEAD", "/", {}, "", 404, {}, ""},
      {"missing page", "GET", "/tarqapi/v1/missing-page", {}, "", 500, {}, ""},
      {"invalid page", "GET", "/tarqapi/v1/bad-page", {}, "", 500, {}, ""},

      // Static folders with listing.
      {"files folder", "GET", "/files", {}, "", 301, With({{"Location", "/files/"}}),
       std::nullopt},
      {"files listing", "GET", "/files/", {}, "", 200,
       With({{"Content-Type", html}}), kFilesListing},
      {"subfolder redirect", "GET", "/files/sub?x=1", {}, "", 301, {{"Location", "sub/?x=1"}},
       ""},
      {"subfolder listing", "GET", "/files/sub/", {}, "", 200, {},
       "<pre>\n<a href=\"x.txt\">x.txt</a>\n</pre>\n"},
      {"folder index", "GET", "/files/withindex/", {}, "", 200, {{"Content-Type", html}},
       "<p>index</p>\n"},
      {"index.html redirect", "GET", "/files/withindex/index.html", {}, "", 301,
       {{"Location", "./"}}, ""},
      {"missing index.html", "GET", "/files/sub/index.html", {}, "", 404, {}, ""},
      {"file with slash", "GET", "/files/a.pdf/", {}, "", 301, {{"Location", "../a.pdf"}}, ""},
      {"file", "GET", "/files/a.pdf", {}, "", 200,
       With({{"Content-Type", "application/pdf"}, {"Accept-Ranges", "bytes"},
             {"Last-Modified", kMtimeText}, {"Content-Length", n}}),
       kPdf},
      {"file HEAD", "HEAD", "/files/a.pdf", {}, "", 200,
       {{"Content-Length", n}, {"Content-Type", "application/pdf"}}, ""},
      {"dot-dot inside", "GET", "/files/sub/../a.pdf", {}, "", 200, {}, kPdf},
      {"dot-dot cannot escape", "GET", "/files/../../../../etc/passwd", {}, "", 404, {}, ""},
      {"escaped dot-dot cannot escape", "GET", "/files/%2e%2e/%2e%2e/%2e%2e/etc/passwd", {}, "",
       404, {}, ""},
      {"missing file", "GET", "/files/nope.pdf", {}, "", 404, {{"Content-Type", std::nullopt}},
       ""},
      {"range", "GET", "/files/a.pdf", {{"Range", "bytes=0-3"}}, "", 206,
       {{"Content-Range", "bytes 0-3/" + n}, {"Content-Length", "4"}}, "%PDF"},
      {"suffix range", "GET", "/files/a.pdf", {{"Range", "bytes=-5"}}, "", 206, {},
       kPdf.substr(kPdf.size() - 5)},
      {"range beyond the end", "GET", "/files/a.pdf", {{"Range", "bytes=100-"}}, "", 416,
       {{"Content-Range", "bytes */" + n}}, "invalid range: failed to overlap\n"},
      {"malformed range", "GET", "/files/a.pdf", {{"Range", "bytes=x"}}, "", 416, {},
       "invalid range\n"},
      {"not modified", "GET", "/files/a.pdf", {{"If-Modified-Since", kMtimeText}}, "", 304,
       {{"Content-Type", std::nullopt}, {"Last-Modified", kMtimeText}}, ""},
      {"not modified, later date", "GET", "/files/a.pdf",
       {{"If-Modified-Since", "Fri, 05 Mar 2021 00:00:00 GMT"}}, "", 304, {}, ""},
      {"modified", "GET", "/files/a.pdf", {{"If-Modified-Since", "Wed, 03 Mar 2021 00:00:00 GMT"}},
       "", 200, {}, kPdf},
      {"If-Range with another date", "GET", "/files/a.pdf",
       {{"Range", "bytes=0-3"}, {"If-Range", "Wed, 03 Mar 2021 00:00:00 GMT"}}, "", 200, {},
       kPdf},
      {"If-Range with the date", "GET", "/files/a.pdf",
       {{"Range", "bytes=0-3"}, {"If-Range", kMtimeText}}, "", 206, {}, "%PDF"},
      // The files carry no entity tag: only "*" names them.
      {"If-Match any", "GET", "/files/a.pdf", {{"If-Match", "*"}}, "", 200, {}, kPdf},
      {"If-Match a tag", "GET", "/files/a.pdf", {{"If-Match", "W/\"a\", \"b\""}}, "", 412, {},
       ""},
      {"If-None-Match any", "GET", "/files/a.pdf", {{"If-None-Match", " , *"}}, "", 304, {}, ""},
      {"If-None-Match a tag", "GET", "/files/a.pdf", {{"If-None-Match", "\"a\""}}, "", 200, {},
       kPdf},
      {"If-None-Match malformed", "GET", "/files/a.pdf", {{"If-None-Match", "a, *"}}, "", 200,
       {}, kPdf},

      // Static folders without listing.
      {"css folder", "GET", "/css", {}, "", 301, {{"Location", "/css/"}}, std::nullopt},
      {"css listing off", "GET", "/css/", {}, "", 404, {{"Content-Type", html}},
       "<pre>\n</pre>\n"},
      {"css subfolder", "GET", "/css/empty", {}, "", 301, {{"Location", "empty/"}}, ""},
      {"css file", "GET", "/css/site.css", {}, "", 200,
       {{"Content-Type", "text/css; charset=utf-8"}}, "body{}\n"},
      {"css missing file", "GET", "/css/missing.css", {}, "", 404, {}, ""},
      {"js file", "GET", "/js/app.js", {}, "", 200,
       {{"Content-Type", "text/javascript; charset=utf-8"}}, "let a = 1;\n"},
      {"folder of a route missing", "GET", "/fonts/a.woff", {}, "", 404, {}, ""},

      // The promotions route in the group.
      {"promos folder", "GET", "/tarqapi/v1/promos", {}, "", 301,
       {{"Location", "/tarqapi/v1/promos/"}}, std::nullopt},
      {"promos listing", "GET", "/tarqapi/v1/promos/", {}, "", 200, {},
       "<pre>\n<a href=\"noext\">noext</a>\n<a href=\"p1.jpg\">p1.jpg</a>\n</pre>\n"},
      {"promo by extension", "GET", "/tarqapi/v1/promos/p1.jpg", {}, "", 200,
       {{"Content-Type", "image/jpeg"}}, std::nullopt},
      {"promo sniffed", "GET", "/tarqapi/v1/promos/noext", {}, "", 200,
       {{"Content-Type", "image/png"}}, std::nullopt},

      // A decoded NUL in a static path: never opened, never echoed.
      {"NUL listing the folder above", "GET", "/files/..%00/", {}, "", 404,
       {{"Location", std::nullopt}, {"Content-Type", std::nullopt}}, ""},
      {"NUL redirect", "GET", "/files/..%00", {}, "", 404, {{"Location", std::nullopt}}, ""},
      {"NUL with another extension", "GET", "/files/a.pdf%00.html", {}, "", 404,
       {{"Content-Type", std::nullopt}}, ""},
      {"NUL in a subfolder", "GET", "/files/sub/%00", {}, "", 404, {}, ""},
      {"NUL HEAD", "HEAD", "/files/a.pdf%00", {}, "", 404, {}, ""},
      {"NUL in css", "GET", "/css/..%00/", {}, "", 404, {{"Location", std::nullopt}}, ""},
      {"NUL in fonts", "GET", "/fonts/..%00/", {}, "", 404, {}, ""},
      {"NUL in img", "GET", "/img/..%00/", {}, "", 404, {}, ""},
      {"NUL in js", "GET", "/js/app.js%00.html", {}, "", 404, {{"Content-Type", std::nullopt}},
       ""},
      {"NUL in dist", "GET", "/dist/..%00/", {}, "", 404, {}, ""},
      {"NUL in views", "GET", "/views/..%00/", {}, "", 404, {}, ""},
      {"NUL in promos", "GET", "/tarqapi/v1/promos/..%00/", {}, "", 404,
       {{"Location", std::nullopt}}, ""},
  };
}
// clang-format on

TEST_F(ServerTest, Answers) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name + ": " + c.method + " " + c.target);
    // Each case has a connection of its own, so one that ends or upsets its connection does not
    // spoil the next.
    Client client(port_);
    Response r = client.Do(c.method, c.target, c.request_headers, c.request_body);
    EXPECT_EQ(r.status, c.status);
    for (const auto& [name, value] : c.headers) {
      // A present optional is compared even when it is an empty string; only std::nullopt asks for
      // absence.
      if (value) {
        EXPECT_EQ(r.H(name), *value) << name;
      } else {
        EXPECT_FALSE(r.Has(name)) << name << ": " << r.H(name);
      }
    }
    if (c.body) {
      EXPECT_EQ(r.body, *c.body);
    }
    EXPECT_TRUE(r.Has("Date"));
  }
}

TEST_F(ServerTest, MultipleRanges) {
  Client client(port_);
  Response r = client.Do("GET", "/files/a.pdf", {{"Range", "bytes=0-1,5-7"}});
  EXPECT_EQ(r.status, 206);
  const std::string type = r.H("Content-Type");
  // The boundary is the server's choice, so it is taken from the header and the expected body is
  // built around it.
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  const std::string b = type.substr(prefix.size());
  const std::string n = std::to_string(kPdf.size());
  EXPECT_EQ(r.body, "--" + b + "\r\nContent-Range: bytes 0-1/" + n +
                        "\r\nContent-Type: application/pdf\r\n\r\n%P\r\n--" + b +
                        "\r\nContent-Range: bytes 5-7/" + n +
                        "\r\nContent-Type: application/pdf\r\n\r\n1.4\r\n--" + b + "--\r\n");
  // The length must cover the boundaries and part headers too, not only the five bytes of the two
  // ranges.
  EXPECT_EQ(r.H("Content-Length"), std::to_string(r.body.size()));
}

TEST_F(ServerTest, RecoveryKeepsServing) {
  Client client(port_);
  // Three rounds on one connection show that a throwing handler costs neither the connection nor
  // the requests that follow on it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client.Do("GET", "/tarqapi/v1/panic").status, 500);
    EXPECT_EQ(client.Do("GET", "/tarqapi/v1/hello").status, 200);  // same connection
  }
  Client other(port_);
  EXPECT_EQ(other.Do("GET", "/tarqapi/v1/hello").status, 200);
  const std::string err = Stderr();
  EXPECT_NE(err.find("panic recovered"), std::string::npos) << err;
  EXPECT_NE(err.find("GET /tarqapi/v1/panic HTTP/1.1"), std::string::npos);
  EXPECT_NE(err.find("std::runtime_error: handler failed on purpose"), std::string::npos);
  // The stack is the one of the throw.
  EXPECT_NE(err.find("ThrowingHandler"), std::string::npos) << err;
}

TEST_F(ServerTest, BrokenConnectionWritesNoStatus) {
  Client client(port_);
  client.Send("GET /tarqapi/v1/broken HTTP/1.1\r\nHost: t\r\n\r\n");
  // The connection ends without an answer, not even a 500: the handler's failure is reported as a
  // broken connection, so there is nobody to write to.
  EXPECT_FALSE(client.Read());
  EXPECT_NE(Stderr().find("broken connection: write: broken pipe"), std::string::npos);
  Client other(port_);
  EXPECT_EQ(other.Do("GET", "/tarqapi/v1/hello").status, 200);
}

TEST_F(ServerTest, BodyOver16MiBIsRefused) {
  {  // Declared length: answered at once, the body never read.
    Client client(port_);
    // 16 MiB is 16777216, so this length is one byte over. No body follows, which shows that the
    // refusal does not wait for it.
    client.Send(
        "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
        "Content-Length: 16777217\r\n\r\n");
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->H("Connection"), "close");
    EXPECT_EQ(r->H("Access-Control-Allow-Origin"), "*");  // the middleware ran
    EXPECT_EQ(r->body, "413 request body too large");
  }
  {  // Chunked: refused once it passes the limit.
    Client client(port_);
    client.Send(
        "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
        "Transfer-Encoding: chunked\r\n\r\n");
    // One chunk is 1 MiB, 0x100000 bytes, hence the size line "100000". The seventeenth chunk
    // passes the limit of 16.
    const std::string chunk(1 << 20, 'x');
    beast::error_code ec;
    // The server may refuse and stop reading before the last chunk is sent, so a write error ends
    // the loop instead of the test. The answer must still be readable afterwards.
    for (int i = 0; i < 17 && !ec; ++i) {
      std::string piece = "100000\r\n" + chunk + "\r\n";
      asio::write(client.socket(), asio::buffer(piece), ec);
    }
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
  }
  {  // Exactly 16 MiB is read.
    Client client(port_);
    Response r = client.Do("POST", "/tarqapi/v1/nota/facturar", {}, std::string(16 << 20, 'y'));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"size\":16777216}");
  }
  Client after(port_);
  EXPECT_EQ(after.Do("GET", "/tarqapi/v1/hello").status, 200);
}

TEST_F(ServerTest, ExpectContinue) {
  Client client(port_);
  client.Send(
      "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n"
      "Expect: 100-continue\r\n\r\n");
  // The body is held back until this interim answer arrives. A status of 100 has no body, so the
  // parser finishes with its header and the next Read gets the final answer.
  auto cont = client.Read();
  ASSERT_TRUE(cont);
  EXPECT_EQ(cont->status, 100);
  client.Send("{}");
  auto r = client.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"size\":2}");
}

TEST_F(ServerTest, TwoKeepAliveClientsAtOnce) {
  Client a(port_);
  EXPECT_EQ(a.Do("GET", "/tarqapi/v1/hello").status, 200);
  // `a` stays connected and idle; `b` is served meanwhile, several times on one connection.
  Client b(port_);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.Do("GET", "/tarqapi/v1/hello").status, 200);
  // `b` is answered while a slow request on `a` is still running (BlockedHandlersDoNotHoldOther-
  // Connections shows the same without depending on how slow "slow" is).
  a.Send("GET /tarqapi/v1/slow HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(b.Do("GET", "/tarqapi/v1/hello").status, 200);
  auto slow = a.Read();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->body, "slow");
  EXPECT_EQ(a.Do("GET", "/tarqapi/v1/hello").status, 200);
  EXPECT_EQ(b.Do("GET", "/tarqapi/v1/hello").status, 200);
}

TEST_F(ServerTest, PipelinedRequests) {
  Client client(port_);
  // Both requests leave in one write. The first Read may already receive part of the second
  // answer, which then waits in the client's buffer.
  client.Send(
      "GET /tarqapi/v1/nota/1 HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /tarqapi/v1/nota/2 HTTP/1.1\r\nHost: t\r\n\r\n");
  auto r1 = client.Read();
  auto r2 = client.Read();
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->body, "nota:1");
  EXPECT_EQ(r2->body, "nota:2");

  // Many at once, of a route answered on the I/O thread: each answer goes out as the one before
  // did, all in order.
  constexpr int kCount = 2000;
  std::string many;
  // The body "0" is the number of handlers then waiting. At 45 bytes a request the whole text is
  // 90,000 bytes, sent before the first answer is read, so the server has to cope with answers
  // piling up meanwhile.
  for (int i = 0; i < kCount; ++i) many += "GET /tarqapi/v1/waiting HTTP/1.1\r\nHost: t\r\n\r\n";
  client.Send(many);
  int answered = 0;
  // Stops at the first missing or wrong answer, so a failure shows how many were right instead of
  // reporting thousands of errors.
  for (; answered < kCount; ++answered) {
    auto r = client.Read();
    if (!r || r->status != 200 || r->body != "0") break;
  }
  EXPECT_EQ(answered, kCount);
}

TEST_F(ServerTest, ConnectionClose) {
  Client client(port_);
  Response r = client.Do("GET", "/tarqapi/v1/hello", {{"Connection", "close"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.H("Connection"), "close");
  EXPECT_TRUE(client.ClosedByPeer());

  // HTTP/1.0 closes after the answer unless asked otherwise, and it does not require the Host
  // header, so this request is valid without one.
  Client old(port_);
  old.Send("GET /tarqapi/v1/hello HTTP/1.0\r\n\r\n");
  auto r10 = old.Read();
  ASSERT_TRUE(r10);
  EXPECT_EQ(r10->status, 200);
  EXPECT_TRUE(old.ClosedByPeer());
}

// Three kinds of bad input: HTTP/1.1 without Host, a first line that is no request line, and
// "%zz", a percent sign not followed by two hex digits.
TEST_F(ServerTest, MalformedRequests) {
  {
    Client client(port_);
    client.Send("GET /tarqapi/v1/hello HTTP/1.1\r\n\r\n");
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "400 Bad Request: missing required Host header");
  }
  {
    Client client(port_);
    client.Send("THIS IS NOT HTTP\r\n\r\n");
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
  {
    Client client(port_);
    client.Send("GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n");
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
}

TEST_F(ServerTest, RequestLog) {
  Client client(port_);
  client.Do("PUT", "/tarqapi/v1/cia?x=1");
  client.Do("GET", "/tarqapi/v1/error");
  // The log line may be written after the answer has gone out, so it gets a moment to reach the
  // file.
  std::this_thread::sleep_for(100ms);
  const std::string out = Stdout();
  EXPECT_NE(out.find("| 404 |"), std::string::npos) << out;
  EXPECT_NE(out.find("| PUT      \"/tarqapi/v1/cia?x=1\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("|       127.0.0.1 |"), std::string::npos) << out;
  EXPECT_NE(out.find("\"/tarqapi/v1/error\"\nError #01: recorded failure\n"), std::string::npos)
      << out;
  // Escape and "[" begin a terminal colour sequence. Standard output is a file here, so the log
  // must be plain text.
  EXPECT_EQ(out.find("\033["), std::string::npos);  // no colours into a file
}

TEST_F(ServerTest, RunFailures) {
  // The suite's own server holds this port, which makes the bind fail without any other setup.
  auto taken = RunServerExpectingFailure(":" + std::to_string(port_));
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_NE(
      taken.err.find("listen tcp :" + std::to_string(port_) + ": bind: address already in use"),
      std::string::npos)
      << taken.err;
  // Addresses that must be refused with their own message: a number above 65535, a negative one,
  // an unknown service name, one without a colon and one with too many.
  struct {
    const char* address;
    const char* text;
  } cases[] = {
      {":99999", "listen tcp: address 99999: invalid port\n"},
      {":-1", "listen tcp: address -1: invalid port\n"},
      {":nosuchservice", "listen tcp: lookup tcp/nosuchservice: unknown port\n"},
      {"8080", "listen tcp: address 8080: missing port in address\n"},
      {"1:2:3", "listen tcp: address 1:2:3: too many colons in address\n"},
  };
  for (const auto& c : cases) {
    auto r = RunServerExpectingFailure(c.address);
    EXPECT_EQ(r.exit_code, 1) << c.address;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << c.address << ": " << r.err;
  }
}

// Requests answered outside the handler chain, then closed: the whole answer as sent.
TEST_F(ServerTest, RefusedRequests) {
  // As a value and as a name, 64 KiB must be too much for a single field.
  const std::string big(64 * 1024, 'a');
  struct {
    const char* name;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"header value of 64 KiB",
       "GET /tarqapi/v1/hello HTTP/1.1\r\nHost: t\r\nX-Big: " + big + "\r\n\r\n", 431,
       "431 Request Header Fields Too Large"},
      {"header name of 64 KiB",
       "GET /tarqapi/v1/hello HTTP/1.1\r\nHost: t\r\n" + big + ": x\r\n\r\n", 431,
       "431 Request Header Fields Too Large"},
      {"transfer coding other than chunked",
       "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\nab",
       400, "400 Bad Request"},
      {"chunked not last",
       "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
       "Transfer-Encoding: chunked, gzip\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       400, "400 Bad Request"},
      {"another coding before chunked",
       "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
       "Transfer-Encoding: identity, chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       400, "400 Bad Request"},
      {"another coding in a field of its own",
       "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
       "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       400, "400 Bad Request"},
      {"chunked twice",
       "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
       "Transfer-Encoding: chunked, chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       400, "400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port_);
    client.Send(c.request);
    std::string raw;
    beast::error_code ec;
    asio::read(client.socket(), asio::dynamic_buffer(raw), ec);  // until the server closes
    // The body begins with the status and a space, so dropping four characters gives the reason
    // phrase: "431 Request Header Fields Too Large" becomes the end of the status line. The
    // comparison covers every byte, so a header added to these answers, or their order changed,
    // fails here.
    EXPECT_EQ(raw, "HTTP/1.1 " + std::to_string(c.status) + " " + c.body.substr(4) +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                       std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" + c.body);
  }
  EXPECT_EQ(Stderr().find("X-Big"), std::string::npos);  // no fault report of the request
  Client after(port_);
  EXPECT_EQ(after.Do("GET", "/tarqapi/v1/hello").status, 200);
}

// Handlers that block (as an ERP call does) hold neither the reading of other connections nor
// their answers: while several wait, hello is answered, and then they all are.
TEST_F(ServerTest, BlockedHandlersDoNotHoldOtherConnections) {
  constexpr int kBlocked = 8;
  std::vector<std::unique_ptr<Client>> blocked;
  for (int i = 0; i < kBlocked; ++i) {
    blocked.push_back(std::make_unique<Client>(port_));
    blocked.back()->Send("GET /tarqapi/v1/wait HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  Client other(port_);
  std::string waiting;
  // Polls the count of waiting handlers instead of trusting a fixed delay. The pauses add up to 10
  // seconds at most, and the assertion after the loop catches a count that was not reached.
  for (int i = 0; i < 400 && waiting != std::to_string(kBlocked); ++i) {
    waiting = other.Do("GET", "/tarqapi/v1/waiting").body;
    if (waiting != std::to_string(kBlocked)) std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(waiting, std::to_string(kBlocked));
  // All of them are inside their handlers now.
  Response hello = Client(port_).Do("GET", "/tarqapi/v1/hello");
  EXPECT_EQ(hello.status, 200);
  EXPECT_EQ(other.Do("GET", "/tarqapi/v1/hello").status, 200);
  // One release lets all the waiting handlers finish, and each answer must then arrive on its own
  // connection.
  EXPECT_EQ(other.Do("GET", "/tarqapi/v1/release").body, "open");
  for (auto& c : blocked) {
    auto r = c->Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "released");
  }
}

// A lane's requests beyond its limit wait in its queue holding no worker: with one worker and a
// lane of two, six requests blocked in the lane leave that worker to the other routes.
TEST_F(ServerTest, LaneRequestsBeyondTheLimitHoldNoWorker) {
  fs::path r = root_;
  // One worker makes the point sharp: if requests queued in the lane held it, the hello request
  // below would not be answered.
  pid_t pid = Spawn({EXAMPLE_SERVER, root_, root_ + "/port4"}, r / "out4.log", r / "err4.log",
                    {"TARQ_HTTP_WORKERS=1"});
  for (int i = 0; i < 300 && !fs::exists(r / "port4"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(r / "port4")) << ReadFile(r / "err4.log");
  const auto port = static_cast<unsigned short>(std::stoi(ReadFile(r / "port4")));
  std::vector<std::unique_ptr<Client>> blocked;
  for (int i = 0; i < 6; ++i) {
    blocked.push_back(std::make_unique<Client>(port));
    blocked.back()->Send("GET /tarqapi/v1/lane-wait HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  Client other(port);
  std::string waiting;
  // Six requests are sent, but the count must settle at 2, the lane's limit; the other four are
  // queued and have not entered the handler.
  for (int i = 0; i < 400 && waiting != "2"; ++i) {
    waiting = other.Do("GET", "/tarqapi/v1/waiting").body;
    if (waiting != "2") std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(waiting, "2");
  EXPECT_EQ(Client(port).Do("GET", "/tarqapi/v1/hello").status, 200);
  EXPECT_EQ(other.Do("GET", "/tarqapi/v1/waiting").body, "2");  // no more than the lane's limit
  // After the release the four queued requests must run as well, so all six connections get an
  // answer.
  EXPECT_EQ(other.Do("GET", "/tarqapi/v1/release").body, "open");
  for (auto& c : blocked) {
    auto answer = c->Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "released");
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);

  // The server must end for the bad setting and not for some other reason, so the message is
  // checked along with the exit code.
  auto bad = RunServerExpectingFailure(":", {"EXAMPLE_LANE_LIMIT=0"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("EXAMPLE_LANE_LIMIT: \"0\" is not a number of threads from 1 to 4096"),
            std::string::npos)
      << bad.err;
}

// Routes that never block run on the I/O threads: with the only worker held by a request, they
// still answer, while a route of the common workers waits for it.
TEST_F(ServerTest, NonBlockingRoutesNeedNoWorker) {
  // With a single worker, the held request below takes the whole pool of the common routes.
  OtherServer server({"TARQ_HTTP_WORKERS=1"});
  ASSERT_NE(server.port(), 0);
  Client held(server.port());
  held.Send("GET /tarqapi/v1/wait HTTP/1.1\r\nHost: t\r\n\r\n");
  Client quick(server.port());
  std::string waiting;
  for (int i = 0; i < 400 && waiting != "1"; ++i) {
    waiting = quick.Do("GET", "/tarqapi/v1/waiting").body;
    if (waiting != "1") std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(waiting, "1");
  Client common(server.port());
  common.Send("GET /tarqapi/v1/hello HTTP/1.1\r\nHost: t\r\n\r\n");
  // Gives the hello request time to reach the server. The next call must still be answered while
  // that request is pending.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(quick.Do("GET", "/tarqapi/v1/waiting").body, "1");  // hello waits for the worker
  EXPECT_EQ(quick.Do("GET", "/tarqapi/v1/release").body, "open");
  // Both answers come after the release, since hello can run only once the held handler has given
  // up the worker.
  for (Client* c : {&held, &common}) {
    auto r = c->Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
}

TEST_F(ServerTest, AllowFrom) {
  fs::path r = root_;
  // Starts a server with the given list and returns its pid. The ASSERT macros need a function
  // returning void, so each caller checks the port file itself. The old file is removed first, as
  // it would pass for the new server's.
  auto serve = [&](const std::string& list) {
    fs::remove(r / "port3");
    pid_t pid = Spawn({EXAMPLE_SERVER, root_, root_ + "/port3"}, r / "out3.log", r / "err3.log",
                      {"TARQ_ALLOW_FROM=" + list});
    for (int i = 0; i < 300 && !fs::exists(r / "port3"); ++i) std::this_thread::sleep_for(50ms);
    return pid;
  };
  auto stop = [](pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  };
  {  // The test's own address is not in the list: closed before the request is read.
    pid_t pid = serve("10.0.0.0/8, 192.168.1.7 fd00::/8");
    ASSERT_TRUE(fs::exists(r / "port3")) << ReadFile(r / "err3.log");
    Client client(static_cast<unsigned short>(std::stoi(ReadFile(r / "port3"))));
    beast::error_code ec;
    // The server may close before this write is done, so an error is accepted; what counts is that
    // no answer comes.
    asio::write(client.socket(),
                asio::buffer(std::string("GET /tarqapi/v1/hello HTTP/1.1\r\n"
                                         "Host: t\r\n\r\n")),
                ec);
    EXPECT_FALSE(client.Read());
    // The server is stopped before its log is read, so a line written late would be in it.
    stop(pid);
    EXPECT_EQ(ReadFile(r / "out3.log").find("/tarqapi/v1/hello"), std::string::npos);
  }
  {  // In the list (IPv4 range, beside an IPv6 address).
    pid_t pid = serve("::1 127.0.0.0/8");
    ASSERT_TRUE(fs::exists(r / "port3")) << ReadFile(r / "err3.log");
    Client client(static_cast<unsigned short>(std::stoi(ReadFile(r / "port3"))));
    EXPECT_EQ(client.Do("GET", "/tarqapi/v1/hello").status, 200);
    stop(pid);
  }
  // An IPv4 prefix has at most 32 bits, so /33 is invalid. One bad entry must stop the start even
  // though the entry before it is good.
  auto bad = RunServerExpectingFailure(":", {"TARQ_ALLOW_FROM=127.0.0.1 10.0.0.0/33"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("TARQ_ALLOW_FROM: \"10.0.0.0/33\" is not an address"), std::string::npos)
      << bad.err;
}

// A chunk-size line, its extensions and the trailer are held to limits of their own: past them
// the request is refused with 400 and the connection closed, however much more the client sends.
TEST_F(ServerTest, ChunkedPartsPastTheirLimits) {
  const std::string head =
      "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each repetition sends about 8 KiB, and 512 of them make 4 MiB, far more than a size line or a
  // trailer needs.
  const std::string lots(8192, 'a');
  struct {
    const char* name;
    std::string start;  // sent once
    std::string more;   // then sent again and again, never ending the part
  } cases[] = {
      {"endless extension", "3;", lots},
      {"endless leading zeros", "", std::string(8192, '0')},
      {"endless extension of a later chunk", "1\r\nx\r\n2;e=", lots},
      {"endless extension of the last chunk", "0;", lots},
      {"endless trailer", "0\r\n", "X-T: " + lots + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port_);
    client.Send(head + c.start);
    // Ends as soon as a write fails, which is the expected way out; the count keeps a server that
    // reads on forever from hanging the test.
    for (int i = 0; i < 512 && client.TrySend(c.more); ++i) {
    }
    const std::string raw = client.ReadToEnd();
    // The 25 characters are the status line up to its carriage return, so a longer reason phrase
    // would not pass.
    EXPECT_EQ(raw.substr(0, 25), "HTTP/1.1 400 Bad Request\r") << raw.substr(0, 200);
  }
  // Within the limits: read as usual.
  Client client(port_);
  // Extensions, a quoted value with a space among them, and the trailer are read but not counted:
  // only the five bytes of "hello" are the body.
  client.Send(head + "5;name=value;x=\"q s\"\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n");
  auto r = client.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"size\":5}");
}

// Time limits (one second each here): an idle connection is closed without a word; a header
// that does not end in time, or a body that stops, is answered 408; a handler that runs longer
// than any of them (as a call to the ERP may) is still answered.
TEST_F(ServerTest, TimeLimits) {
  OtherServer server(
      {"TARQ_HTTP_HEADER_TIMEOUT=1", "TARQ_HTTP_STALL_TIMEOUT=1", "TARQ_HTTP_IDLE_TIMEOUT=1"});
  ASSERT_NE(server.port(), 0);
  {
    SCOPED_TRACE("a connection that sends nothing");
    Client client(server.port());
    // The client sends nothing, so this call waits until the server's idle limit closes the
    // connection.
    EXPECT_TRUE(client.ClosedByPeer());
  }
  {
    SCOPED_TRACE("kept alive after a request");
    Client client(server.port());
    EXPECT_EQ(client.Do("GET", "/tarqapi/v1/hello").status, 200);
    EXPECT_TRUE(client.ClosedByPeer());
  }
  {
    SCOPED_TRACE("a header sent a line at a time, never ending");
    Client client(server.port());
    client.Send("GET /tarqapi/v1/hello HTTP/1.1\r\nHost: t\r\n");
    // A line every 100 ms keeps bytes flowing, yet the one-second limit must still strike: it
    // counts the whole header, not the gap between two reads. The loop gives up after 200 lines,
    // about 20 seconds.
    for (int i = 0; i < 200 && client.TrySend("X-More: 1\r\n"); ++i) {
      std::this_thread::sleep_for(100ms);
    }
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 408);
    EXPECT_EQ(r->H("Connection"), "close");
    EXPECT_TRUE(client.ClosedByPeer());
  }
  // The first body stops after 5 of its 10 declared bytes, the second after 2 of the 5 bytes of
  // its chunk.
  for (const std::string body_start : {"POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
                                       "Content-Length: 10\r\n\r\n12345",
                                       "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n"
                                       "Transfer-Encoding: chunked\r\n\r\n5\r\n12"}) {
    SCOPED_TRACE("a body that stops: " + body_start);
    Client client(server.port());
    client.Send(body_start);
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 408);
    EXPECT_TRUE(client.ClosedByPeer());
  }
  {
    SCOPED_TRACE("a handler that runs past every limit");
    Client waiting(server.port());
    waiting.Send("GET /tarqapi/v1/wait HTTP/1.1\r\nHost: t\r\n\r\n");
    std::string n;
    for (int i = 0; i < 400 && n != "1"; ++i) {
      // Each poll uses a new connection, so the one-second idle limit cannot close it between two
      // polls.
      n = Client(server.port()).Do("GET", "/tarqapi/v1/waiting").body;
      if (n != "1") std::this_thread::sleep_for(25ms);
    }
    ASSERT_EQ(n, "1");
    // The waiting client sends nothing for two and a half times the limits, but while its handler
    // runs none of them may apply.
    std::this_thread::sleep_for(2500ms);  // longer than every limit
    EXPECT_EQ(Client(server.port()).Do("GET", "/tarqapi/v1/release").body, "open");
    auto r = waiting.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "released");
  }
  {
    SCOPED_TRACE("an answer the client stops reading");
    const std::string big(16 << 20, 'z');
    WriteFile(fs::path(root_) / "files/big.txt", big);
    // The small receive buffer fills at once, and 16 MiB is meant to be more than the socket
    // buffers on both sides take in, so the server's writes come to a halt.
    Client client(server.port(), 4096);
    client.Send("GET /files/big.txt HTTP/1.1\r\nHost: t\r\n\r\n");
    std::this_thread::sleep_for(2500ms);  // the server's writes stall meanwhile
    const std::string raw = client.ReadToEnd();
    // Less than the file's size, headers included, means that the server gave up on the stalled
    // answer midway.
    EXPECT_LT(raw.size(), big.size());
    // The folder is shared with the suite's main server, whose listing test expects exactly the
    // files made at the start.
    fs::remove(fs::path(root_) / "files/big.txt");
  }
}

// At the cap of connections a new client is served: the connection idle the longest is closed
// for it, else, of those waiting on their clients, the oldest of the address holding the most;
// connections running a request are kept.
TEST_F(ServerTest, ConnectionCap) {
  OtherServer server({"TARQ_HTTP_MAX_CONNECTIONS=3"});
  ASSERT_NE(server.port(), 0);
  {
    SCOPED_TRACE("idle connections");
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 3; ++i) {
      idle.push_back(std::make_unique<Client>(server.port()));
      EXPECT_EQ(idle.back()->Do("GET", "/tarqapi/v1/hello").status, 200);
    }
    // The fourth connection at a cap of three. idle[0] was answered first and so has been idle the
    // longest; it must be the one closed, while idle[2] goes on working.
    EXPECT_EQ(Client(server.port()).Do("GET", "/tarqapi/v1/hello").status, 200);
    EXPECT_TRUE(idle[0]->ClosedByPeer());
    EXPECT_EQ(idle[2]->Do("GET", "/tarqapi/v1/hello").status, 200);
  }
  {
    SCOPED_TRACE("headers that never end");
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 3; ++i) {
      slow.push_back(std::make_unique<Client>(server.port()));
      slow.back()->Send("GET /tarqapi/v1/hello HTTP/1.1\r\nHost: t\r\n");
    }
    // None of the three is idle in the middle of its header, so one of the unfinished requests has
    // to give way.
    EXPECT_EQ(Client(server.port()).Do("GET", "/tarqapi/v1/hello").status, 200);
  }
  {
    SCOPED_TRACE("answers and bodies that never end: the address holding the most gives way");
    const std::string post =
        "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\nx";
    const std::string big(16 << 20, 'z');
    WriteFile(fs::path(root_) / "files/big.txt", big);
    for (bool answer : {true, false}) {
      SCOPED_TRACE(answer ? "an answer not read" : "a body not sent");
      std::this_thread::sleep_for(200ms);  // the connections of the cases before have ended
      Client other(server.port(), 0, "127.0.0.7");
      other.Send(post);
      Client first(server.port(), 4096, "127.0.0.5");
      first.Send(answer ? "GET /files/big.txt HTTP/1.1\r\nHost: t\r\n\r\n" : post);
      std::this_thread::sleep_for(200ms);  // it waits on its client before the second does
      Client second(server.port(), 0, "127.0.0.5");
      second.Send(post);
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(Client(server.port(), 0, "127.0.0.6").Do("GET", "/tarqapi/v1/hello").status, 200);
      if (answer) {
        // The answer had already begun, so the close shows as a text shorter than the file.
        EXPECT_LT(first.ReadToEnd().size(), big.size());
      } else {
        EXPECT_TRUE(first.ClosedByPeer());
      }
      // One of the 100 declared bytes was sent at the start; the other 99 complete the body and
      // prove that this connection was kept.
      other.Send(std::string(99, 'y'));
      auto r = other.Read();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
    }
    fs::remove(fs::path(root_) / "files/big.txt");
  }
  {
    SCOPED_TRACE("running requests are kept");
    // These three fill the cap. Once two are inside the waiting handler, the third is the only one
    // the server may close.
    Client a(server.port()), b(server.port()), c(server.port());
    a.Send("GET /tarqapi/v1/wait HTTP/1.1\r\nHost: t\r\n\r\n");
    b.Send("GET /tarqapi/v1/wait HTTP/1.1\r\nHost: t\r\n\r\n");
    std::string n;
    for (int i = 0; i < 400 && n != "2"; ++i) {
      n = c.Do("GET", "/tarqapi/v1/waiting").body;
      if (n != "2") std::this_thread::sleep_for(25ms);
    }
    ASSERT_EQ(n, "2");
    // This fourth connection pushes out the idle client c and also lets the two waiting handlers
    // finish.
    EXPECT_EQ(Client(server.port()).Do("GET", "/tarqapi/v1/release").body, "open");
    EXPECT_TRUE(c.ClosedByPeer());
    for (Client* blocked : {&a, &b}) {
      auto r = blocked->Read();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->body, "released");
    }
  }
}

// One client address cannot make the server hold more than its budget of request memory (256
// KiB here: the read buffer, the header's fields and the body's string) across its connections: a
// request that alone passes it is refused (413 for a body, 431 for a header); a read that would
// take the address past it is answered 503 and that connection closed, while the client's other
// connections and every other address are served.
TEST_F(ServerTest, ClientBudget) {
  OtherServer server({"TARQ_HTTP_CLIENT_BUDGET=262144"});
  ASSERT_NE(server.port(), 0);
  const std::string post = "POST /tarqapi/v1/nota/facturar HTTP/1.1\r\nHost: t\r\n";
  // Splits the padding because a single field of 64 KiB is refused with 431 whatever the budget:
  // 70,000 becomes two fields of 35,000, and 60,000 becomes 35,000 and 25,000.
  auto padded = [](const std::string& target, std::size_t pad) {  // in fields of 35 000 at most
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: t\r\n";
    for (std::size_t left = pad; left > 0; left -= std::min<std::size_t>(left, 35000))
      request += "X-Pad: " + std::string(std::min<std::size_t>(left, 35000), 'p') + "\r\n";
    return request + "\r\n";
  };
  // 3e8 is 1000 in hex, so the chunks carry 300,000 bytes against a budget of 262,144. No last
  // chunk follows, as the refusal must come before the body ends.
  std::string chunks;
  for (int i = 0; i < 300; ++i) chunks += "3e8\r\n" + std::string(1000, 'c') + "\r\n";
  // The fields stay small one by one and pass the budget only together, at more than 300,000
  // bytes.
  std::string many_fields;
  for (int i = 0; i < 300; ++i)
    many_fields += "X-F" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  struct {
    const char* name;
    std::string request;
    int status;
    const char* from;  // an address of its own: no case holds bytes of another
  } alone[] = {
      {"declared body over the budget", post + "Content-Length: 300000\r\n\r\n", 413, "127.0.0.10"},
      {"chunked body over the budget", post + "Transfer-Encoding: chunked\r\n\r\n" + chunks, 413,
       "127.0.0.11"},
      {"header over the budget",
       "GET /tarqapi/v1/hello HTTP/1.1\r\nHost: t\r\n" + many_fields + "\r\n", 431, "127.0.0.12"},
      {"within the budget", post + "Content-Length: 30000\r\n\r\n" + std::string(30000, 'b'), 200,
       "127.0.0.13"},
  };
  for (const auto& c : alone) {
    SCOPED_TRACE(c.name);
    Client client(server.port(), 0, c.from);
    // The server may refuse and close before it has taken the whole request, so a failed write is
    // not an error here; the status read next decides.
    client.TrySend(c.request);
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
  }

  // A request of 60 000 bytes held by a handler that waits: its memory stays taken.
  Client held(server.port());
  held.Send(padded("/tarqapi/v1/wait", 60000));
  std::string n;
  for (int i = 0; i < 400 && n != "1"; ++i) {
    // Polled from another address, so that the polling neither uses the budget under test nor is
    // refused by it.
    n = Client(server.port(), 0, "127.0.0.2").Do("GET", "/tarqapi/v1/waiting").body;
    if (n != "1") std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(n, "1");
  {
    SCOPED_TRACE("the same address past its budget");
    Client client(server.port());
    // The padding of both requests is 130,000 bytes, under the budget. Together they pass it
    // because the read buffer and the parsed fields are both counted. The 503 rather than 431 says
    // that the request would have fitted alone, as the last block shows.
    client.TrySend(padded("/tarqapi/v1/hello", 70000));
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->H("Connection"), "close");
    EXPECT_TRUE(client.ClosedByPeer());
  }
  {
    SCOPED_TRACE("another address, the same request");
    Client client(server.port(), 0, "127.0.0.2");
    EXPECT_EQ(client
                  .Do("GET", "/tarqapi/v1/hello",
                      {{"X-Pad", std::string(35000, 'p')}, {"X-Pad", std::string(35000, 'p')}})
                  .status,
              200);
  }
  {
    // A refusal must not shut the address out: a small request still fits beside the held one.
    SCOPED_TRACE("the same address within what is left");
    Client client(server.port());
    EXPECT_EQ(client.Do("GET", "/tarqapi/v1/hello").status, 200);
  }
  EXPECT_EQ(Client(server.port(), 0, "127.0.0.2").Do("GET", "/tarqapi/v1/release").body, "open");
  auto r = held.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "released");
  {
    SCOPED_TRACE("once the held request is answered, its bytes are given back");
    // The bytes may be given back a little after the answer was sent, so the request is tried
    // until it fits. A try without an answer counts as status 0.
    int status = 0;
    for (int i = 0; i < 400 && status != 200; ++i) {
      Client client(server.port());
      client.TrySend(padded("/tarqapi/v1/hello", 70000));
      auto again = client.Read();
      status = again ? again->status : 0;
      if (status != 200) std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(status, 200);
  }
}

// Last: nothing above made the server report a sanitizer finding (ASan/UBSan builds).
TEST_F(ServerTest, NoSanitizerReports) {
  // GoogleTest runs the tests of a suite in the order they are defined unless told to shuffle, so
  // new tests belong above this one. The request also shows that the shared server is still alive
  // before its log is searched.
  Client client(port_);
  EXPECT_EQ(client.Do("GET", "/tarqapi/v1/hello").status, 200);
  const std::string err = Stderr();
  EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
}

}  // namespace
