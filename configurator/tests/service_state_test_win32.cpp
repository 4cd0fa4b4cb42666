// The service's state as TarqConfig reads it from "sc query TARQAPI" on Windows (the service
// manager's state number on the STATE line), with and without the leading blank line.
#include <gtest/gtest.h>

#include "service_control.h"

namespace tarq::config {
namespace {

TEST(ServiceState, FromScQuery) {
  const std::string head =
      "\r\nSERVICE_NAME: TARQAPI\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n";
  struct Case {
    std::string output;
    ServiceState state;
  };
  const Case cases[] = {
      {head + "        STATE              : 4  RUNNING\r\n", ServiceState::kRunning},
      {head + "        STATE              : 2  START_PENDING\r\n", ServiceState::kStarting},
      {head + "        STATE              : 1  STOPPED\r\n", ServiceState::kStopped},
      {head + "        STATE              : 3  STOP_PENDING\r\n", ServiceState::kStopped},
      {head + "        STATE              : 7  PAUSED\r\n", ServiceState::kUnknown},
      {"SERVICE_NAME: TARQAPI\nTYPE: 10\nSTATE: 4 RUNNING\n", ServiceState::kRunning},
      {"[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n", ServiceState::kUnknown},
      {"", ServiceState::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(StateFromQuery(c.output), c.state) << c.output;
}

}  // namespace
}  // namespace tarq::config
