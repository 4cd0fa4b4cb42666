// A request's state on a kept-alive connection: once reset it equals a new state, whatever the
// request before set, and it keeps the memory of the buffers the next request reuses.
#include "context_state.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_state.h"
#include "request_handling.h"
#include "request_parser.h"
#include "tarq/http/engine.h"

namespace tarq::http::detail {
namespace {

namespace fs = std::filesystem;

// An engine whose tables the test dispatches to directly.
class TestEngine : public Engine {
 public:
  const EngineState& State() const { return *engine_; }
};

// Parses `raw` into `s` as a connection does.
void Read(const std::string& raw, RequestParser& parser, ContextState& s) {
  parser.header_limit(1 << 20);
  boost::beast::flat_buffer buffer;
  buffer.commit(boost::asio::buffer_copy(buffer.prepare(raw.size()), boost::asio::buffer(raw)));
  while (!parser.is_done()) ASSERT_FALSE(parser.Take(buffer)) << raw;
  ASSERT_EQ(PrepareRequest(parser, s), "");
}

TEST(ContextState, ResetGivesANewStateAndKeepsTheBuffers) {
  const fs::path folder = fs::temp_directory_path() / "tarq_context_state_test";
  fs::create_directories(folder);
  std::ofstream(folder / "a.txt") << "0123456789";

  TestEngine engine;
  engine.Use([](Context& c) {
    c.AddError("recorded");
    c.SetHeader("X-Seen", "yes");
    c.Next();
  });
  engine.Static("/files", folder.string(), false);

  ContextState s;
  RequestParser parser(&s.body);
  const std::string long_query(2000, 'q');  // a text too long to keep
  Read("GET /files/a.txt?" + long_query + " HTTP/1.1\r\nHost: t\r\nRange: bytes=2-5\r\n" +
           "Content-Length: 5\r\n\r\nhello",
       parser, s);
  s.client_ip = "10.0.0.7";
  s.remote_addr = "10.0.0.7:40000";
  engine.State().Dispatch(s);
  ASSERT_EQ(s.answer.status, 206);
  ASSERT_TRUE(s.answer.file);
  // What the dispatch above leaves unset.
  s.answer.body_out = std::string(100, 'o');
  s.body_too_large = true;
  s.broken = true;

  const ContextState fresh;
  ASSERT_NE(s, fresh);
  const char* body = s.body.data();
  const char* body_out = s.answer.body_out.data();
  const char* method = s.method.data();
  const std::size_t chain = s.chain.capacity();

  s.Reset();
  EXPECT_EQ(s, fresh);
  EXPECT_EQ(s.body.data(), body);
  EXPECT_EQ(s.answer.body_out.data(), body_out);
  EXPECT_EQ(s.method.data(), method);
  EXPECT_EQ(s.chain.capacity(), chain);
  EXPECT_EQ(s.raw_query.capacity(), std::string().capacity());  // the long query is freed
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tarq::http::detail
