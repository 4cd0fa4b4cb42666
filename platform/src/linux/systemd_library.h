// libsystemd, loaded the first time the service needs it under systemd (readiness and the
// journal). Run any other way (a console, the demo, the tests) the service needs none of it, and
// neither maps it nor the compression and crypto libraries it brings along.
#pragma once

#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>

#include "tarq/error.h"

namespace tarq::platform::service {

struct SystemdLibrary {
  decltype(&sd_notify) notify = nullptr;
  decltype(&sd_journal_send) journal_send = nullptr;
};

// The library's functions, loaded on the first call, or why they could not be.
const Expected<SystemdLibrary>& Systemd();

}  // namespace tarq::platform::service
