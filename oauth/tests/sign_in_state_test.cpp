// The record that the mail account must sign in again, as the service writes it and TarqConfig
// reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tarq/oauth/sign_in_state.h"

namespace tarq::oauth {
namespace {

namespace fs = std::filesystem;

TEST(SignInState, WrittenReadAndClearedWithTheTokenItConcerns) {
  const fs::path folder = fs::temp_directory_path() / "tarq-sign-in-state-test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto none = ReadSignInState(folder);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(ClearSignInState(folder));  // nothing to remove is no failure

  const std::string digest = TokenDigest("dpapi:AQAAANCMnd8B");
  EXPECT_EQ(digest.size(), 16u);
  EXPECT_NE(digest, TokenDigest("dpapi:AQAAANCMnd8C"));
  ASSERT_FALSE(WriteSignInState(
      folder, {"microsoft", "AADSTS50173: revocado \"ya\"", "2026-12-18 09:15:02", digest}));
  auto read = ReadSignInState(folder);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->provider, "microsoft");
  EXPECT_EQ((*read)->reason, "AADSTS50173: revocado \"ya\"");
  EXPECT_EQ((*read)->token, digest);

  ASSERT_FALSE(ClearSignInState(folder));
  EXPECT_FALSE(*ReadSignInState(folder));

  std::ofstream(folder / kSignInStateFile) << "not json";
  EXPECT_FALSE(ReadSignInState(folder));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tarq::oauth
