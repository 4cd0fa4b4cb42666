// SHA-256 against the published vectors, across the padding's one- and two-block tails, and the
// kiosks' secret hashes as the configurator stores them.
#include <gtest/gtest.h>

#include <string>

#include "tarq/kiosk_key.h"
#include "tarq/sha256.h"

namespace tarq {
namespace {

std::string HexSha256(const std::string& text) {
  const Sha256Digest d = Sha256(text);
  return HexText(d.data(), d.size());
}

TEST(Sha256, PublishedVectorsAndBlockEdges) {
  struct Case {
    std::string message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexSha256(c.message), c.digest) << c.message.size();
}

TEST(KioskKey, HashIsSaltThenSecret) {
  EXPECT_EQ(KioskSecretHash("00112233445566778899aabbccddeeff", "0123456789abcdef0123456789abcdef"),
            "1bfdb43545f0dcd7514ca7733399e3235fd99e99b50c08404b05f47d5600e983");
}

TEST(KioskKey, SecretForm) {
  EXPECT_TRUE(WellFormedKioskSecret("0123456789abcdef0123456789abcdef"));
  for (const char* bad :
       {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
        "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(WellFormedKioskSecret(bad)) << bad;
}

TEST(KioskKey, SameTextConstantTime) {
  EXPECT_TRUE(SameTextConstantTime("", ""));
  EXPECT_TRUE(SameTextConstantTime("abc", "abc"));
  EXPECT_FALSE(SameTextConstantTime("abc", "abd"));
  EXPECT_FALSE(SameTextConstantTime("abc", "ab"));
  EXPECT_FALSE(SameTextConstantTime(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace tarq
