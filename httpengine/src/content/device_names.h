// Windows' DOS device names: a file name such as "nul", "COM1.txt" or "con .css" opens a device
// (the console, a serial port, a printer) in any folder, not a file. The static folders answer
// such names with 404 on Windows; the check itself is plain text work and the same everywhere.
#pragma once

#include <string_view>

namespace tarq::http::detail {

// True when the path segment (UTF-8) names a DOS device: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0-COM9 or LPT0-LPT9 (also with the superscript digits ¹, ² and ³), in any letter case,
// alone or followed by an extension, after the trailing dots and blanks that Windows strips
// from a name.
bool IsDosDeviceName(std::string_view segment);

// True when any "/"-separated segment of the path names a DOS device.
bool HasDosDeviceName(std::string_view path);

}  // namespace tarq::http::detail
