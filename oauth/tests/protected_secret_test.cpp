// Secrets protected for "config.json" on this platform: they come back whole, the stored text
// does not hold them, and a stored text that names a path is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tarq/platform/protected_secret.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tarq::platform {
namespace {

namespace fs = std::filesystem;

class ProtectedSecret : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tarq-secret-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(ProtectedSecret, RoundTripWithoutTheSecretInTheStoredText) {
  const std::string secret = "rt-0.AXEA\x01\xff token with bytes";
  auto stored = ProtectSecret(secret, folder_, "smtp-oauth-token");
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->find("rt-0.AXEA"), std::string::npos);
  auto again = UnprotectSecret(*stored, folder_);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, secret);
  // A second protection is a new stored text; the first stays readable until forgotten.
  auto second = ProtectSecret("other", folder_, "smtp-oauth-token");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *stored);
  EXPECT_EQ(*UnprotectSecret(*stored, folder_), secret);
  EXPECT_FALSE(ForgetSecret(*stored, folder_));
#ifndef _WIN32
  EXPECT_FALSE(UnprotectSecret(*stored, folder_));
#endif
  EXPECT_EQ(*UnprotectSecret(*second, folder_), "other");
}

#ifndef _WIN32
TEST_F(ProtectedSecret, TheFileIsTheOwnersAlone) {
  ::umask(0);  // even with a umask that would leave it open to all
  auto stored = ProtectSecret("s", folder_, "smtp-oauth-token");
  ::umask(022);
  ASSERT_TRUE(stored);
  const fs::path file = folder_ / stored->substr(5);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

TEST_F(ProtectedSecret, StoredTextsThatAreNotOursAreRefused) {
  std::ofstream(folder_ / "x.secret") << "not to be read";
  for (const char* stored :
       {"", "plain", "file:../x.secret", "file:/etc/passwd", "file:x.secret",
        "file:a-0123456789abcdef.txt", "file:../a-0123456789abcdef.secret", "dpapi:", "file:"}) {
    SCOPED_TRACE(stored);
    EXPECT_FALSE(UnprotectSecret(stored, folder_));
  }
  EXPECT_FALSE(ProtectSecret("s", folder_, "../up"));
  EXPECT_FALSE(ProtectSecret("s", folder_, ""));
}

}  // namespace
}  // namespace tarq::platform
