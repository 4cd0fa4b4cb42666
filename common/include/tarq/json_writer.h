// The system's JSON writer: compact, members in the order they are written, no line break at
// the end; "<", ">" and "&" as \u003c \u003e \u0026, U+2028/U+2029 escaped, and every byte that
// is not part of valid UTF-8 written as \ufffd. Records write themselves member by member, so
// field order is the order of the calls; an empty list is written as null by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Key and value in one call.
  JsonWriter& Member(std::string_view key, std::string_view value) {
    return Key(key).String(value);
  }
  JsonWriter& Member(std::string_view key, const char* value) { return Key(key).String(value); }
  JsonWriter& Member(std::string_view key, std::int64_t value) { return Key(key).Int(value); }
  JsonWriter& Member(std::string_view key, int value) { return Key(key).Int(value); }
  JsonWriter& Member(std::string_view key, bool value) { return Key(key).Bool(value); }

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
};

// Appends `value` as a quoted JSON string with the escapes above.
void AppendJsonString(std::string& out, std::string_view value);

// A whole object of text members, for the small fixed answers: {"msg": text} and the like.
std::string JsonObject1(std::string_view key, std::string_view value);

}  // namespace tarq
