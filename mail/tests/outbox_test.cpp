// The outbox on disk, with a server that cannot be reached: a mail that cannot go is kept with
// why beside it, an unreadable or too old mail is taken out of the way, and a start clears what a
// killed run left. Delivery to a real server is the service's integration test.
#include "tarq/mail/outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tarq/path.h"

namespace tarq::mail {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A local port nobody listens on: every connection to it is refused at once.
int ClosedPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return taken.local_endpoint().port();
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The names in `folder`, in order, as UTF-8.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(PathToUtf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tarq_outbox_" + std::to_string(std::random_device{}()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // An outbox whose retries wait longer than any test: only first tries happen.
  std::unique_ptr<Outbox> Make() {
    const int port = ClosedPort();
    return std::make_unique<Outbox>(
        folder_, Outbox::Schedule{.first = 3600s},
        [port] {
          return Account{"127.0.0.1", port, "", "", ""};
        },
        [this](const std::string& entry) {
          std::lock_guard lock(mutex_);
          log_.push_back(entry);
        });
  }

  bool Logged(const std::string& part) {
    std::lock_guard lock(mutex_);
    return std::any_of(log_.begin(), log_.end(),
                       [&](const std::string& e) { return e.find(part) != std::string::npos; });
  }

  static Message Invoice() {
    Message m;
    m.from = "facturas@tienda.mx";
    m.to = {"ana@example.com", "pedro@example.com"};
    m.subject = "Factura: A12";
    m.html_body = "<p>Hola</p>\n";
    return m;
  }

  fs::path Put(Outbox& outbox, const std::string& note = "123") {
    const Message m = Invoice();
    auto envelope = EnvelopeOf(m);
    EXPECT_TRUE(envelope);
    auto file = outbox.Put(*envelope, m, {1700000000, std::string(60, 'a')}, note);
    EXPECT_TRUE(file) << file.error().text();
    return *file;
  }

  fs::path folder_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(OutboxTest, AMailThatCannotGoIsKeptWithWhyBesideIt) {
  auto outbox = Make();
  const fs::path file = Put(*outbox);
  EXPECT_EQ(file.parent_path(), folder_);
  const std::string kept = Read(file);
  EXPECT_EQ(kept.substr(0, kept.find('\n') + 1),
            R"({"from":"facturas@tienda.mx","to":["ana@example.com","pedro@example.com"],)"
            R"("nota":"123"})"
            "\n");
  EXPECT_NE(kept.find("Subject: Factura: A12\r\n"), std::string::npos);

  auto outcome = outbox->TryNow(file)->WaitFor(60s);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->delivered.empty());
  EXPECT_TRUE(outcome->refused.empty());
  ASSERT_EQ(outcome->owed.size(), 2u);
  EXPECT_EQ(outcome->owed[0].address, "ana@example.com");

  // Still there, whole, with the last failure beside it naming the addresses masked.
  EXPECT_EQ(Read(file), kept);
  fs::path error = file;
  error.replace_extension(".error");
  const std::string why = Read(error);
  EXPECT_NE(why.find("a***@example.com"), std::string::npos) << why;
  EXPECT_EQ(why.find("ana@example.com"), std::string::npos) << why;
  EXPECT_TRUE(Logged("sin enviar")) << "the try is told to the log";
  EXPECT_FALSE(Logged("ana@example.com")) << "no address goes into the log in the clear";
}

TEST_F(OutboxTest, AnUnreadableMailGoesAsideAndATooOldOneIsDropped) {
  auto outbox = Make();
  const fs::path put = Put(*outbox);
  const fs::path old = folder_ / "1000-00000000000000aa.mail";  // queued in 1970
  fs::rename(put, old);
  const fs::path damaged = folder_ / "1700000000-00000000000000bb.mail";
  std::ofstream(damaged, std::ios::binary) << "{\"from\":\"x@y\"\nbody";

  for (const fs::path& file : {old, damaged}) {
    auto outcome = outbox->TryNow(file)->WaitFor(60s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->owed.empty()) << file << " is never tried again";
  }
  EXPECT_TRUE(Logged("descartado"));
  EXPECT_TRUE(Logged("correo dañado 1700000000-00000000000000bb.mail apartado en dañados"));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"dañados"});
  EXPECT_TRUE(fs::exists(folder_ / PathFromUtf8("dañados") / damaged.filename()));
}

TEST_F(OutboxTest, AStartClearsWhatAKilledRunLeftAndKeepsTheMails) {
  {
    auto first_run = Make();
    Put(*first_run);
  }
  fs::create_directories(folder_);
  for (const char* left : {"1700000000-00000000000000aa.part", "1700000000-00000000000000bb.sent",
                           "1700000000-00000000000000cc.error"})  // no mail of its own
    std::ofstream(folder_ / left) << "x";
  auto outbox = Make();
  outbox->Start();
  EXPECT_TRUE(Logged("Bandeja de salida: 1 correo(s) por enviar"));
  const auto names = Names(folder_);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with(".mail")) << names[0];
}

}  // namespace
}  // namespace tarq::mail
