// The system's JSON reading rules over nlohmann-json: members are matched to fields by key,
// exactly first and then without regard to letter case; members without a field are ignored;
// a missing member or a null keeps the field as it was; a value of the wrong type leaves its
// field, the other members are still read, and the first such fault is reported. Of a key given
// twice the last one in the document counts, and a byte that is not part of valid UTF-8 reads
// as U+FFFD.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tarq/error.h"

namespace tarq {

using Json = nlohmann::ordered_json;

// Parses one JSON value. `whole` = true: only white space may follow it; otherwise whatever
// follows the first complete value is not looked at, and a text without any value fails with
// "EOF".
Expected<Json> ParseJson(std::string_view text, bool whole);

// A record's field table. Bind each field to its key, then Decode an object into them.
class JsonFields {
 public:
  explicit JsonFields(std::string record_name) : record_(std::move(record_name)) {}

  JsonFields& Text(std::string key, std::string* field);
  JsonFields& Int32(std::string key, std::int32_t* field);
  JsonFields& Int64(std::string key, std::int64_t* field);
  JsonFields& Bool(std::string key, bool* field);
  // A nested record or a list: the callback decodes the non-null value and gives a fault text
  // ("" for none).
  JsonFields& Custom(std::string key, std::function<std::string(const Json&)> decode);
  // A list: `resize(n)` makes room for the n items of a JSON array, `item(i, value)` decodes
  // item i and gives its fault text. Anything but an array (or null) is a fault.
  JsonFields& List(std::string key, std::function<void(std::size_t)> resize,
                   std::function<std::string(std::size_t, const Json&)> item);

  // Decodes `value` into the bound fields. A null changes nothing and is no fault. Anything
  // but an object or null is a fault. Gives the first fault's text, "" when there was none.
  std::string Decode(const Json& value) const;

 private:
  struct Field {
    std::string key;
    std::function<std::string(const Json&)> decode;
  };
  const Field* Find(std::string_view key) const;
  std::string record_;
  std::vector<Field> fields_;
};

// Text of a type fault, as the decoder reports it.
std::string JsonTypeFault(const Json& value, std::string_view record, std::string_view key,
                          std::string_view want);

}  // namespace tarq
