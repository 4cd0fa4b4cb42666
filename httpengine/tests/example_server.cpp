// A tiny server over the HTTP engine for the integration test: the route layout of the service
// (CORS and OPTIONS middleware, the files folder, the page, front-end folders, an API group) plus
// handlers that throw, sleep, wait for one another (also on a lane of their own) or record errors.
//
//   http_example_server ROOT PORT_FILE [ADDRESS]
//
// ROOT holds public/, files/ and promos/. Once listening, the bound port is written to PORT_FILE.
// ADDRESS defaults to ":" (every interface, a free port). A failure of Run is printed on standard
// error and ends the program with status 1.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tarq/http/engine.h"

namespace {

using tarq::http::Context;

[[gnu::noinline]] void ThrowingHandler(Context&) {
  throw std::runtime_error("handler failed on purpose");
}

// Handlers that block until another request releases them, as a call to the ERP does.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool open = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROOT PORT_FILE [ADDRESS]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::string port_file = argv[2];
  const std::string address = argc > 3 ? argv[3] : ":";

  auto engine = tarq::http::Engine::Default();
  engine->Use([](Context& c) {
    c.SetHeader("Access-Control-Allow-Origin", "*");
    c.SetHeader("Access-Control-Allow-Headers", "Origin, auth, Content-Type, Accept");
    c.SetHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
    c.SetHeader("Connection", "keep-alive");
    c.Next();
  });
  engine->Use([](Context& c) {
    if (c.Method() == "OPTIONS") {
      c.Status(200);
      c.Abort();
      return;
    }
    c.Next();
  });
  engine->Static("/files", root + "/files", true);
  engine->LoadHTMLFile("index.html", root + "/public/index.html");
  engine->LoadHTMLFile("missing.html", root + "/public/missing.html");
  engine->LoadHTMLFile("bad.html", root + "/public/bad.html");
  engine->GET("", [](Context& c) { c.HTML(200, "index.html"); });
  for (const char* folder : {"css", "fonts", "img", "js", "dist", "views"}) {
    engine->Static(folder, root + "/public/" + folder, false);
  }
  auto api = engine->Group("/tarqapi/v1");
  api.GET("/hello", [](Context& c) { c.JSON(200, R"({"msg":"Hello TARQAPI"})"); });
  api.GET("/cliente/:numcli", [](Context& c) {
    c.String(200, c.Param("numcli") + "|" + c.Query("sucursal") + "|" + c.Query("x"));
  });
  api.GET("/nota/:numdoc", [](Context& c) { c.String(200, "nota:" + c.Param("numdoc")); });
  api.POST("/nota/facturar",
           [](Context& c) { c.JSON(200, "{\"size\":" + std::to_string(c.Body().size()) + "}"); });
  api.GET("/cia", [](Context& c) { c.JSON(200, "{}"); });
  api.Static("/promos/", root + "/promos", true);
  api.GET("/panic", ThrowingHandler);
  api.GET("/written-then-throw", [](Context& c) {
    c.JSON(200, R"({"partial":true})");
    throw std::runtime_error("after writing");
  });
  api.GET("/broken", [](Context&) { throw tarq::http::BrokenConnection("write: broken pipe"); });
  api.GET("/slow", [](Context& c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    c.String(200, "slow");
  });
  auto gate = std::make_shared<Gate>();
  auto wait = [gate](Context& c) {
    std::unique_lock<std::mutex> lock(gate->m);
    ++gate->waiting;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->open; });
    c.String(200, "released");
  };
  api.GET("/wait", wait);
  // The same on threads of their own: at most EXAMPLE_LANE_LIMIT (default 2) at once.
  const char* lane_limit = std::getenv("EXAMPLE_LANE_LIMIT");
  api.Lane("EXAMPLE_LANE_LIMIT", lane_limit != nullptr ? lane_limit : "2").GET("/lane-wait", wait);
  // Answered from memory: these run on the I/O threads, whether or not a worker is free.
  tarq::http::RouterGroup quick = api.NonBlocking();
  quick.GET("/waiting", [gate](Context& c) {
    std::lock_guard<std::mutex> lock(gate->m);
    c.String(200, std::to_string(gate->waiting));
  });
  quick.GET("/release", [gate](Context& c) {
    {
      std::lock_guard<std::mutex> lock(gate->m);
      gate->open = true;
    }
    gate->cv.notify_all();
    c.String(200, "open");
  });
  api.GET("/error", [](Context& c) {
    c.AddError("recorded failure");
    c.JSON(500, R"({"msg":"recorded failure"})");
  });
  api.GET("/nothing", [](Context&) {});
  api.GET("/status-only", [](Context& c) { c.Status(202); });
  api.GET("/missing-page", [](Context& c) { c.HTML(200, "missing.html"); });
  api.GET("/bad-page", [](Context& c) { c.HTML(200, "bad.html"); });
  api.GET("/echo-query", [](Context& c) { c.String(200, c.Path() + "?" + c.RawQuery()); });

  auto err = engine->Run(address, [&](unsigned short port) {
    std::ofstream out(port_file + ".tmp");
    out << port << "\n";
    out.close();
    std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  });
  if (err) {
    std::fprintf(stderr, "%s\n", err->text().c_str());
    return 1;
  }
  return 0;
}
