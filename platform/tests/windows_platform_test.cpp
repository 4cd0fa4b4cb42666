// The Windows platform layer under Wine (or Windows): the registry, child processes, the
// host's facts, random bytes, the text conversions, files written whole and the rights the
// service verbs ask for. The service manager itself and COM are the integration test's
// (tests/windows).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "service_access.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "tarq/platform/durable_file.h"
#include "tarq/platform/host.h"
#include "tarq/platform/process.h"
#include "tarq/platform/random.h"
#include "tarq/platform/registry.h"
#include "tarq/platform/wide.h"

namespace tarq::platform {
namespace {

using registry::Hive;
// Each test has a key of its own: ctest runs them side by side in one Wine prefix.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { (void)registry::DeleteKey(Hive::kCurrentUser, key_); }
  void TearDown() override { (void)registry::DeleteKey(Hive::kCurrentUser, key_); }
  const std::string key_ = std::string("Software\\Tarq\\PlatformTest\\") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(Registry, ValuesRoundTripAndMissingOnesFail) {
  EXPECT_FALSE(registry::KeyExists(Hive::kCurrentUser, key_));
  EXPECT_FALSE(registry::GetString(Hive::kCurrentUser, key_, "InstallPath"));
  ASSERT_FALSE(registry::SetString(Hive::kCurrentUser, key_, "InstallPath", "C:\\Tarq ñ"));
  ASSERT_FALSE(registry::SetDword(Hive::kCurrentUser, key_, "Count", 7));
  ASSERT_FALSE(registry::SetString(Hive::kCurrentUser, key_, "Timeout", "5000"));
  ASSERT_FALSE(registry::SetString(Hive::kCurrentUser, key_, "Text", "cinco"));
  EXPECT_EQ(*registry::GetString(Hive::kCurrentUser, key_, "InstallPath"), "C:\\Tarq ñ");
  EXPECT_EQ(*registry::GetDword(Hive::kCurrentUser, key_, "Count"), 7u);
  EXPECT_EQ(*registry::GetDword(Hive::kCurrentUser, key_, "Timeout"), 5000u);  // a number as text
  EXPECT_FALSE(registry::GetDword(Hive::kCurrentUser, key_, "Text"));
  EXPECT_FALSE(registry::GetString(Hive::kCurrentUser, key_, "Count"));  // not a string
}

TEST_F(Registry, ExclusiveCreateAndDelete) {
  const std::string sub = key_ + "\\Sub";
  ASSERT_FALSE(registry::CreateKey(Hive::kCurrentUser, sub, /*exclusive=*/true));
  EXPECT_TRUE(registry::CreateKey(Hive::kCurrentUser, sub, /*exclusive=*/true));
  EXPECT_FALSE(registry::CreateKey(Hive::kCurrentUser, sub, /*exclusive=*/false));
  ASSERT_FALSE(registry::DeleteKey(Hive::kCurrentUser, key_));  // with its subkey
  EXPECT_FALSE(registry::KeyExists(Hive::kCurrentUser, sub));
  EXPECT_TRUE(registry::DeleteKey(Hive::kCurrentUser, key_));  // missing
}

TEST(RunProcess, CapturesBothOutputsAndTheExitCode) {
  auto r = RunProcess({"cmd", "/c", "echo uno& echo dos 1>&2& exit 3"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_NE(r->output.find("uno"), std::string::npos);
  EXPECT_NE(r->errors.find("dos"), std::string::npos);
}

TEST(RunProcess, InputIsTheNullDeviceAndOutputMayGoThereToo) {
  // "more" copies its input: the null device gives nothing.
  auto r = RunProcess({"cmd", "/c", "more"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->output.find_first_not_of("\r\n"), std::string::npos);
  auto quiet = RunProcess({"cmd", "/c", "exit 0"}, {.capture_output = false});
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->output, "");
  EXPECT_FALSE(RunProcess({"no-such-program-tarq.exe"}));
}

TEST(Host, ExecutableFolderHoldsTheExecutable) {
  auto exe = ExecutablePath();
  auto folder = ExecutableFolder();
  ASSERT_TRUE(exe && folder);
  EXPECT_EQ(exe->rfind(*folder + "\\", 0), 0u);
  EXPECT_EQ(folder->back() == '\\', false);
  EXPECT_TRUE(Hostname());
}

TEST(Random, FillsTheWholeBufferWithFreshBytes) {
  std::array<std::uint8_t, 16> a{}, b{};
  ASSERT_FALSE(RandomBytes(a));
  ASSERT_FALSE(RandomBytes(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 16>{}));
  EXPECT_FALSE(RandomBytes(std::span<std::uint8_t>()));
}

TEST(Wide, TextsAndMessages) {
  EXPECT_EQ(Narrow(Widen("PIÑA – 𝄞")), "PIÑA – 𝄞");
  EXPECT_EQ(Narrow(Widen("\xff")), "\xef\xbf\xbd");  // an invalid byte becomes U+FFFD
  EXPECT_FALSE(SystemMessage(2).empty());            // ERROR_FILE_NOT_FOUND
  EXPECT_NE(SystemMessage(2).back(), '\n');
  EXPECT_EQ(SystemMessage(0xDEADBEEF), "error 0xDEADBEEF");
}

// Each verb asks for the rights its calls use and no others: never full access, which a
// process without elevation is refused even where the verb's own rights are granted.
// A committed file replaces the old one whole; one dropped before its commit leaves the old one
// and no temporary file.
TEST(DurableFile, ReplacesWholeOrNotAtAll) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / L"tarq-durable-ñ";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path target = folder / L"1.mail", part = folder / L"1.part";
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const char* text : {"first", "second"}) {
    auto out = DurableFile::Create(part);
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_FALSE(out->Write(text));
    ASSERT_FALSE(out->Commit(target));
    EXPECT_EQ(read(target), text);
    EXPECT_FALSE(fs::exists(part));
  }
  {
    auto out = DurableFile::Create(part);
    ASSERT_TRUE(out);
    ASSERT_FALSE(out->Write("never committed"));
  }
  EXPECT_EQ(read(target), "second");
  EXPECT_FALSE(fs::exists(part));
  ASSERT_FALSE(RenameDurably(target, folder / L"1.sent"));
  EXPECT_EQ(read(folder / L"1.sent"), "second");
  fs::remove_all(folder);
}

// What each verb really needs is shown by the service test under Wine, which installs, starts,
// stops and removes the service with these rights; here, that none asks for full access.
TEST(ServiceAccess, NoVerbAsksForFullAccess) {
  namespace d = service::detail;
  const std::pair<const char*, d::VerbAccess> verbs[] = {
      {"install", d::kInstallAccess},
      {"uninstall", d::kUninstallAccess},
      {"start", d::kStartAccess},
      {"stop", d::kStopAccess},
  };
  for (const auto& [verb, access] : verbs) {
    EXPECT_NE(access.manager & SC_MANAGER_ALL_ACCESS, SC_MANAGER_ALL_ACCESS) << verb;
    EXPECT_NE(access.service & SERVICE_ALL_ACCESS, SERVICE_ALL_ACCESS) << verb;
  }
  EXPECT_NE(d::kLookUpAccess & SERVICE_ALL_ACCESS, SERVICE_ALL_ACCESS);
}

}  // namespace
}  // namespace tarq::platform
