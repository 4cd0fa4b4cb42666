// Starting, stopping and showing the kiosk service: the service program "TARQAPI" with its
// verbs "start" and "stop", and the service manager's state line in the status box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "body.h"

namespace tarq::config {

inline constexpr std::string_view kServiceName = "TARQAPI";

// Runs the service program with the verb, standard input and output on the null device, and
// waits for it. It is looked for in the working directory, then along PATH. The outcome is not
// looked at; a program that cannot be started fails here, for the console.
MaybeError RunServiceProgram(std::string_view verb);

// The service manager's query of the service's state: "systemctl status TARQAPI" on Linux,
// "cmd" with "/k sc query TARQAPI" on Windows.
std::vector<std::string> StatusCommand();

// The status box's text from the query's output, its exit status, or the failure to run it.
std::string StatusLine(const Expected<std::string>& output, int exit_code);

// Empties the status box and puts one paragraph in it: the service's state line.
void RefreshEstado(Body& b);

void CorrerServicio(Body& b);  // "start", then the status refresh
void PararServicio(Body& b);   // "stop", then the status refresh
void btnRunClick(Body& b);
void btnStopClick(Body& b);

}  // namespace tarq::config
