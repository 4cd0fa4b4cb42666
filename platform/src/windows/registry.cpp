// The registry layer on Windows: the Win32 registry API (see registry.h).
#include "tarq/platform/registry.h"

#include <windows.h>

#include <charconv>

#include "hive_name.h"
#include "tarq/platform/wide.h"

namespace tarq::platform::registry {
namespace {

HKEY Root(Hive hive) {
  switch (hive) {
    case Hive::kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case Hive::kCurrentUser:
      return HKEY_CURRENT_USER;
    case Hive::kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case Hive::kUsers:
      return HKEY_USERS;
  }
  return HKEY_LOCAL_MACHINE;
}

// An open key, closed when it goes.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

Error Failure(LSTATUS status) { return Error(SystemMessage(static_cast<std::uint32_t>(status))); }

// The raw value: its type and bytes.
Expected<std::pair<DWORD, std::string>> Query(Hive hive, std::string_view key,
                                              std::string_view name) {
  Key k;
  LSTATUS status = RegOpenKeyExW(Root(hive), Widen(key).c_str(), 0, KEY_QUERY_VALUE, k.out());
  if (status != ERROR_SUCCESS) return Failure(status);
  const std::wstring value_name = Widen(name);
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return Failure(status);
  std::string data(size, '\0');
  status = RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &size);
  if (status != ERROR_SUCCESS) return Failure(status);
  data.resize(size);
  return std::pair<DWORD, std::string>(type, std::move(data));
}

}  // namespace

Expected<std::string> GetString(Hive hive, std::string_view key, std::string_view name) {
  auto raw = Query(hive, key, name);
  if (!raw) return raw.error();
  auto& [type, data] = *raw;
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    return Error("registry value " + std::string(name) + " is not a string");
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  data.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return Narrow(text);
}

Expected<std::uint32_t> GetDword(Hive hive, std::string_view key, std::string_view name) {
  auto raw = Query(hive, key, name);
  if (!raw) return raw.error();
  auto& [type, data] = *raw;
  if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
    DWORD v = 0;
    data.copy(reinterpret_cast<char*>(&v), sizeof v);
    return static_cast<std::uint32_t>(v);
  }
  // A number kept as text (as "WaitToKillServiceTimeout" is) reads as that number.
  auto text = GetString(hive, key, name);
  if (!text) return Error("registry value " + std::string(name) + " is not a number");
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size())
    return Error("registry value " + std::string(name) + " is not a number");
  return v;
}

MaybeError SetString(Hive hive, std::string_view key, std::string_view name,
                     std::string_view value) {
  Key k;
  LSTATUS status = RegCreateKeyExW(Root(hive), Widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, k.out(), nullptr);
  if (status != ERROR_SUCCESS) return Failure(status);
  // A value holding "%" names is stored expandable, as the event-log message file is.
  const DWORD type = value.find('%') != std::string_view::npos ? REG_EXPAND_SZ : REG_SZ;
  const std::wstring w = Widen(value);
  status = RegSetValueExW(k.get(), Widen(name).c_str(), 0, type,
                          reinterpret_cast<const BYTE*>(w.c_str()),
                          static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return Failure(status);
  return std::nullopt;
}

MaybeError SetDword(Hive hive, std::string_view key, std::string_view name, std::uint32_t value) {
  Key k;
  LSTATUS status = RegCreateKeyExW(Root(hive), Widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, k.out(), nullptr);
  if (status != ERROR_SUCCESS) return Failure(status);
  const DWORD v = value;
  status = RegSetValueExW(k.get(), Widen(name).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&v), sizeof v);
  if (status != ERROR_SUCCESS) return Failure(status);
  return std::nullopt;
}

MaybeError CreateKey(Hive hive, std::string_view key, bool exclusive) {
  Key k;
  DWORD disposition = 0;
  LSTATUS status = RegCreateKeyExW(Root(hive), Widen(key).c_str(), 0, nullptr, 0, KEY_WRITE,
                                   nullptr, k.out(), &disposition);
  if (status != ERROR_SUCCESS) return Failure(status);
  if (exclusive && disposition == REG_OPENED_EXISTING_KEY)
    return Error(std::string(key) + " registry key already exists");
  return std::nullopt;
}

MaybeError DeleteKey(Hive hive, std::string_view key) {
  LSTATUS status = RegDeleteTreeW(Root(hive), Widen(key).c_str());
  if (status != ERROR_SUCCESS) return Failure(status);
  status = RegDeleteKeyW(Root(hive), Widen(key).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return Failure(status);
  return std::nullopt;
}

bool KeyExists(Hive hive, std::string_view key) {
  Key k;
  return RegOpenKeyExW(Root(hive), Widen(key).c_str(), 0, KEY_READ, k.out()) == ERROR_SUCCESS;
}

std::string HivePath(Hive hive) { return HiveName(hive); }

}  // namespace tarq::platform::registry
