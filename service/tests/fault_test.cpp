// Fault reports of the start-up sequence and the cleanup loop: the stack is the throw's.
#include "utils/fault.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tarq::utils {
namespace {

// Windows builds carry no symbol names for the stack's frames: only addresses can be checked.
#ifdef _WIN32
constexpr bool kFramesHaveNames = false;
#else
constexpr bool kFramesHaveNames = true;
#endif

[[gnu::noinline]] void FailDeepInsideAStep() { throw std::runtime_error("paso fallido"); }

std::string ReportOfAFault(bool record) {
  std::string entry;
  std::thread([&] {
    if (record) RecordFaultStacks();
    try {
      FailDeepInsideAStep();
    } catch (const std::exception& e) {
      entry = FaultEntry(e.what());
    }
  }).join();
  return entry;
}

TEST(FaultEntry, ShowsWhereTheFaultWasThrown) {
  const std::string entry = ReportOfAFault(/*record=*/true);
  EXPECT_EQ(entry.rfind("paso fallido\r\n", 0), 0u) << entry;
  EXPECT_NE(entry.find(" 0# "), std::string::npos) << entry;
  if (kFramesHaveNames) {
    EXPECT_NE(entry.find("FailDeepInsideAStep"), std::string::npos) << entry;
  }
  EXPECT_LE(entry.size(), std::string("paso fallido\r\n").size() + 10000);
}

TEST(FaultEntry, WithoutRecordingShowsWhereItWasCaught) {
  const std::string entry = ReportOfAFault(/*record=*/false);
  EXPECT_EQ(entry.rfind("paso fallido\r\n", 0), 0u) << entry;
  EXPECT_EQ(entry.find("FailDeepInsideAStep"), std::string::npos) << entry;
  if (kFramesHaveNames) {
    EXPECT_NE(entry.find("ReportOfAFault"), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace tarq::utils
