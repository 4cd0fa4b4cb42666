// What the service wrappers of both platforms share about the service's log: the console log of
// an interactive run, and the event-log source the installer registers in the registry layer.
#pragma once

#include <memory>
#include <string>

#include "tarq/platform/service.h"

namespace tarq::platform::service::detail {

// "I: hh:mm:ss text" (W:, E:) on standard error.
std::unique_ptr<Logger> ConsoleLog();

// Registers `name` as a source of the Application event log whose messages EventCreate.exe
// formats; fails when the source exists. Failures read "InstallAsEventCreate() failed: ...".
MaybeError AddEventSource(const std::string& name);
// Removes the source; failures read "RemoveEventLogSource() failed: ...".
MaybeError RemoveEventSource(const std::string& name);

}  // namespace tarq::platform::service::detail
