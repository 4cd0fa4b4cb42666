// Starting, stopping and showing the kiosk service: the service program "TARQAPI" with its
// verbs "start" and "stop", and the service manager's state line in the status box.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "body.h"

namespace tarq::config {

inline constexpr std::string_view kServiceName = "TARQAPI";

// Runs the service program with the verb, standard input on the null device and its output
// captured, and waits for it. It is looked for in the working directory, then along PATH. Gives
// whether the verb reported success: its result line on standard output (a failing verb writes
// only to TARQapi.log). Fails when the program cannot be started.
Expected<bool> RunServiceProgram(std::string_view verb);

// The service's state as the query shows it: running, starting, stopped (or stopping), or not
// known (not installed, no state line).
enum class ServiceState { kRunning, kStarting, kStopped, kUnknown };
ServiceState StateFromQuery(std::string_view output);

// The service manager's query of the service's state: "systemctl status TARQAPI" on Linux,
// "cmd" with "/k sc query TARQAPI" on Windows.
std::vector<std::string> StatusCommand();

// The status box's text from the query's output, its exit status, or the failure to run it.
std::string StatusLine(const Expected<std::string>& output, int exit_code);

// Empties the status box and puts one paragraph in it: the service's state line. Gives the state.
ServiceState RefreshEstado(Body& b);

// "start" or "stop", then the status refresh. When the verb failed and the service is not left
// in the state asked for (running, or stopped), a second paragraph says so: a start that the
// service manager refused (no administrator rights, a disabled service) is seen in the window.
// A verb that fails because the service already is in that state shows nothing more.
// A start then waits, the status box refreshed as it goes, until the service runs and answers
// hello on the port of config.json; a service that ends meanwhile, or does not answer within
// kStartWait, is said in a second paragraph with the last entry of TARQapi.log.
inline constexpr std::chrono::seconds kStartWait{15};
void CorrerServicio(Body& b);
void PararServicio(Body& b);
void btnRunClick(Body& b);
void btnStopClick(Body& b);

}  // namespace tarq::config
