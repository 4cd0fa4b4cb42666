// The COM layer against real server processes: small Python servers that misbehave on purpose,
// each registered under a ProgID of its own in a registry of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "com_client.h"
#include "tarq/platform/registry.h"

namespace tarq::platform::com {
namespace {
namespace fs = std::filesystem;
namespace reg = registry;

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tarq_com_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
    ::setenv("TARQ_REGISTRY_ROOT", root_.c_str(), 1);
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Registers ProgID `progid` with its own class id and the given server command line.
  void RegisterClass(const std::string& progid, const std::string& clsid,
                     const std::string* command) {
    ASSERT_FALSE(reg::CreateKey(reg::Hive::kClassesRoot, progid + "\\CLSID", false));
    ASSERT_FALSE(reg::SetString(reg::Hive::kClassesRoot, progid + "\\CLSID", "", clsid));
    ASSERT_FALSE(reg::CreateKey(reg::Hive::kClassesRoot, "CLSID\\" + clsid, false));
    if (command != nullptr) {
      ASSERT_FALSE(
          reg::CreateKey(reg::Hive::kClassesRoot, "CLSID\\" + clsid + "\\LocalServer32", false));
      ASSERT_FALSE(reg::SetString(reg::Hive::kClassesRoot, "CLSID\\" + clsid + "\\LocalServer32",
                                  "", *command));
    }
  }
  void RegisterFake(const std::string& mode) {
    const std::string command = "/usr/bin/python3 \"" TARQ_FAKE_SERVER "\" " + mode;
    RegisterClass("fake." + mode, "{00000000-0000-0000-0000-0000000000" + Suffix() + "}", &command);
  }
  std::string Suffix() {
    std::string n = std::to_string(++classes_ % 100);
    return n.size() < 2 ? "0" + n : n;
  }

  fs::path root_;
  int classes_ = 0;
};

struct Case {
  const char* mode;
  HRESULT hr;
  const char* text;
};

TEST_F(ComTest, ServerMisbehaviourBecomesTheRightHResultAndText) {
  const Case cases[] = {
      {"exception", DISP_E_EXCEPTION, "Exception occurred. (Sin timbres disponibles)"},
      {"unknown-name", DISP_E_UNKNOWNNAME, "Unknown name."},
      {"die-at-start", CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
      {"die-in-call", RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
      {"orphan-pipe", RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
  };
  for (const Case& c : cases) {
    RegisterFake(c.mode);
    const auto r = testing::CallExecute(std::string("fake.") + c.mode, "a", "b", "c");
    EXPECT_EQ(r.hr, c.hr) << c.mode << ": " << HResultText(r.hr);
    EXPECT_EQ(r.text, c.text) << c.mode;
  }
}

TEST_F(ComTest, ArgumentsArriveInCallOrderAndResultsKeepTheirType) {
  RegisterFake("echo");
  auto r = testing::CallExecute("fake.echo", "facturarnota", "/srv/empresa", "{\"Ñ\":1}");
  ASSERT_EQ(r.hr, S_OK) << r.text;
  EXPECT_EQ(r.result.vt, VT_BSTR);
  EXPECT_EQ(r.text, "facturarnota|/srv/empresa|{\"Ñ\":1}|7|1|-Embedding");

  RegisterFake("i4");
  r = testing::CallExecute("fake.i4", "a", "b", "c");
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.result.vt, VT_I4);
  EXPECT_EQ(r.result.llVal, 7);
}

TEST_F(ComTest, ClassLookupFailures) {
  EXPECT_EQ(testing::CallExecute("tarq.application", "a", "b", "c").text, "Invalid class string");
  RegisterClass("no.server", "{00000000-0000-0000-0000-0000000000AA}", nullptr);
  EXPECT_EQ(testing::CallExecute("no.server", "a", "b", "c").text, "Class not registered");
  const std::string missing = "/nonexistent/erp-server";
  RegisterClass("gone.server", "{00000000-0000-0000-0000-0000000000BB}", &missing);
  EXPECT_EQ(testing::CallExecute("gone.server", "a", "b", "c").text, "Server execution failed");
  const std::string relative = "erp-server";
  RegisterClass("relative.server", "{00000000-0000-0000-0000-0000000000CC}", &relative);
  EXPECT_EQ(testing::CallExecute("relative.server", "a", "b", "c").hr, CO_E_SERVER_EXEC_FAILURE);
  // A class id string is taken when the ProgID lookup fails.
  EXPECT_EQ(testing::CallExecute("{00000000-0000-0000-0000-0000000000aa}", "a", "b", "c").text,
            "Class not registered");
}

TEST(CoInitializeEx, SecondCallOnAThreadIsSFalseWithItsSystemText) {
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(ErrorMessage(S_FALSE), "Incorrect function.");
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  }).join();
  std::thread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }).join();
}

TEST(SplitCommandLine, BlanksSeparateAndDoubleQuotesGroup) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandLine("/opt/erp/server"), V{"/opt/erp/server"});
  EXPECT_EQ(SplitCommandLine("  \"/opt/mi erp/server\"  --cfdi 3.2 "),
            (V{"/opt/mi erp/server", "--cfdi", "3.2"}));
  EXPECT_EQ(SplitCommandLine("/a \"\" b"), (V{"/a", "", "b"}));
  EXPECT_EQ(SplitCommandLine(""), V{});
}

}  // namespace
}  // namespace tarq::platform::com
