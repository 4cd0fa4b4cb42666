// The registry layer: keys, string values and DWORD values in the manner of the Windows
// registry. On Linux it is a folder tree (src/linux/registry.cpp):
//   <root>/<HIVE>/<key path with "\" as "/">/<value name>   (a file holding the value's text)
// the key's default value is the file "@", and a DWORD is stored as decimal text. The root is
// TARQ_REGISTRY_ROOT; when unset, ~/.config/tarq/registry for HKEY_CURRENT_USER and
// /etc/tarq/registry for the other hives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::platform::registry {

enum class Hive { kClassesRoot, kCurrentUser, kLocalMachine, kUsers };

// "" as value name is the key's default value.
Expected<std::string> GetString(Hive hive, std::string_view key, std::string_view name);
Expected<std::uint32_t> GetDword(Hive hive, std::string_view key, std::string_view name);

MaybeError SetString(Hive hive, std::string_view key, std::string_view name,
                     std::string_view value);
MaybeError SetDword(Hive hive, std::string_view key, std::string_view name, std::uint32_t value);

// Creates a key (and its parents). With `exclusive`, a key that exists already is a failure.
MaybeError CreateKey(Hive hive, std::string_view key, bool exclusive);
// Deletes a key with its subkeys and values. A missing key is a failure.
MaybeError DeleteKey(Hive hive, std::string_view key);
bool KeyExists(Hive hive, std::string_view key);

// The folder a hive lives in (for tests and diagnostics).
std::string HivePath(Hive hive);

}  // namespace tarq::platform::registry
