// Whether "config.json" lets the service run: the installer asks "TarqConfig.exe check" before
// it starts the service on a configuration kept from an earlier installation.
#pragma once

#include <string>

namespace tarq::config {

// What keeps the file at `path` from running the service, "" when nothing: the file must read
// as the window reads it and meet the rules the service starts by (tarq/config_rules.h). The
// text names the file and the fault: "config.json: falta el puerto (\"port\")".
std::string ConfigProblem(const std::string& path);

// "TarqConfig check": the verdict on "config.json" in the program's folder, on standard output;
// exit status 0 when the service can run on it, 1 otherwise.
int CheckCommand();

}  // namespace tarq::config
