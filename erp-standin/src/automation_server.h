// The automation object's side of the COM local-server protocol: one JSON request per line on
// standard input, one JSON reply per line on standard output, until the input ends. The object
// has one method, "execute" (DISPID 1), taking three texts: command, company directory, data.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "tarq/error.h"

namespace tarq::standin {

// Runs "execute"; an error becomes a COM exception with its text as the description.
using ExecuteFn = std::function<Expected<std::string>(
    const std::string& command, const std::string& directory, const std::string& data)>;

// Serves requests from `in` until it ends. Gives the process's exit status.
int ServeAutomation(std::istream& in, std::ostream& out, const ExecuteFn& execute);

}  // namespace tarq::standin
