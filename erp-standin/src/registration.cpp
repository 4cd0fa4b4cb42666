// Writing and removing the stand-in's registry entries (see registration.h).
#include "registration.h"

#include "tarq/platform/registry.h"

namespace tarq::standin {
namespace reg = platform::registry;

MaybeError Register(const std::string& command_line) {
  const std::string progid_key = std::string(kProgId);
  const std::string class_key = std::string("CLSID\\") + kClsid;
  if (auto e = reg::CreateKey(reg::Hive::kClassesRoot, progid_key + "\\CLSID", false)) return e;
  if (auto e = reg::SetString(reg::Hive::kClassesRoot, progid_key, "", "Tarq ERP (stand-in)"))
    return e;
  if (auto e = reg::SetString(reg::Hive::kClassesRoot, progid_key + "\\CLSID", "", kClsid))
    return e;
  if (auto e = reg::CreateKey(reg::Hive::kClassesRoot, class_key + "\\LocalServer32", false))
    return e;
  if (auto e = reg::SetString(reg::Hive::kClassesRoot, class_key, "", "Tarq ERP (stand-in)"))
    return e;
  return reg::SetString(reg::Hive::kClassesRoot, class_key + "\\LocalServer32", "", command_line);
}

MaybeError Unregister() {
  MaybeError first;
  for (const std::string& key : {std::string(kProgId), std::string("CLSID\\") + kClsid})
    if (reg::KeyExists(reg::Hive::kClassesRoot, key))
      if (auto e = reg::DeleteKey(reg::Hive::kClassesRoot, key); e && !first) first = e;
  return first;
}

}  // namespace tarq::standin
