// The JSON records of the kiosk's API describe their fields once, in field order, through a
// `Fields(visitor)` member; these visitors write a record as JSON, and read one from JSON. Lists of
// records are written as null when empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarq/json_reader.h"
#include "tarq/json_writer.h"

namespace tarq::models {

template <class R>
void WriteJson(JsonWriter& w, const R& record);

struct JsonWriteVisitor {
  JsonWriter& w;
  void operator()(const char* key, const std::string& v) { w.Member(key, v); }
  void operator()(const char* key, const int& v) { w.Member(key, v); }
  void operator()(const char* key, const bool& v) { w.Member(key, v); }
  template <class R>
  void operator()(const char* key, const R& record) {
    w.Key(key);
    WriteJson(w, record);
  }
  template <class R>
  void operator()(const char* key, const std::vector<R>& list) {
    w.Key(key);
    if (list.empty()) {
      w.Null();
      return;
    }
    w.BeginArray();
    for (const auto& item : list) WriteJson(w, item);
    w.EndArray();
  }
};

template <class R>
void WriteJson(JsonWriter& w, const R& record) {
  w.BeginObject();
  JsonWriteVisitor v{w};
  const_cast<R&>(record).Fields(v);
  w.EndObject();
}

template <class R>
std::string ToJson(const R& record) {
  JsonWriter w;
  WriteJson(w, record);
  return w.Take();
}

template <class R>
std::string DecodeJson(const Json& value, R& record);

struct JsonReadVisitor {
  JsonFields& f;
  void operator()(const char* key, std::string& v) { f.Text(key, &v); }
  void operator()(const char* key, int& v) { f.Int32(key, &v); }
  void operator()(const char* key, bool& v) { f.Bool(key, &v); }
  template <class R>
  void operator()(const char* key, R& record) {
    f.Custom(key, [&record](const Json& j) { return DecodeJson(j, record); });
  }
  template <class R>
  void operator()(const char* key, std::vector<R>& list) {
    f.List(
        key, [&list](std::size_t n) { list.assign(n, R{}); },
        [&list](std::size_t i, const Json& j) { return DecodeJson(j, list[i]); });
  }
};

// Decodes `value` into `record` by the reading rules; gives the first fault ("" for none).
template <class R>
std::string DecodeJson(const Json& value, R& record) {
  JsonFields fields(R::kName);
  JsonReadVisitor v{fields};
  record.Fields(v);
  return fields.Decode(value);
}

}  // namespace tarq::models
