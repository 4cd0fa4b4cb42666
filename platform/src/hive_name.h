// The names of the registry's hives, as the system writes them; the Linux stand-in names its
// folders by them.
#pragma once

#include "tarq/platform/registry.h"

namespace tarq::platform::registry {

inline const char* HiveName(Hive h) {
  switch (h) {
    case Hive::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Hive::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Hive::kUsers:
      return "HKEY_USERS";
  }
  return "HKEY_LOCAL_MACHINE";
}

}  // namespace tarq::platform::registry
