// The system's JSON reading rules (see json_reader.h), over nlohmann-json's parser.
#include "tarq/json_reader.h"

#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarq/text_codec.h"

namespace tarq {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

const char* TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "null";
  }
}

// Builds the value as the parser reads it. A key given twice in one object keeps the value and
// the place of its last occurrence, so that members are decoded in the document's order.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Json& root) : root_(root) {}

  bool null() {
    Put(nullptr);
    return true;
  }
  bool boolean(bool v) {
    Put(v);
    return true;
  }
  bool number_integer(Json::number_integer_t v) {
    Put(v);
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    Put(v);
    return true;
  }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    Put(v);
    return true;
  }
  bool string(Json::string_t& v) {
    Put(std::move(v));
    return true;
  }
  bool binary(Json::binary_t& v) {
    Put(Json::binary(std::move(v)));
    return true;
  }
  bool start_object(std::size_t) {
    open_.push_back(Put(Json::object()));
    return true;
  }
  bool key(Json::string_t& k) {
    Json& object = *open_.back();
    object.erase(k);
    member_ = &object[k];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(Put(Json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  // Places a value in the container being read (or as the root) and gives its address, which
  // stays valid while that value's own members are read.
  Json* Put(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  Json& root_;
  std::vector<Json*> open_;  // the objects and arrays being read, innermost last
  Json* member_ = nullptr;   // the member whose key was read last
};

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD, as the writer
// treats them: a hand-edited file saved in another code page still reads.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = text::DecodeUtf8(text, i, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

Expected<Json> ParseJson(std::string_view text, bool whole) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    ++i;
  // A stream reader meets the end before any value: "EOF"; a whole-text reader: no input.
  if (i == text.size()) return Error(whole ? "unexpected end of JSON input" : "EOF");
  try {
    Json j;
    DocumentBuilder builder(j);
    // Without `whole`, one value is read and what follows it is left unread.
    Json::sax_parse(ValidUtf8(text), &builder, nlohmann::json::input_format_t::json, whole);
    return j;
  } catch (const Json::exception& e) {
    // The parser quotes the text it last read; that may be part of a secret, so it is left out.
    std::string text = e.what();
    constexpr std::string_view kLastRead = "; last read: '";
    if (auto at = text.find(kLastRead); at != std::string::npos) {
      auto end = text.find("'; ", at + kLastRead.size());
      text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return Error(text);
  }
}

std::string JsonTypeFault(const Json& value, std::string_view record, std::string_view key,
                          std::string_view want) {
  std::string t = "json: cannot unmarshal ";
  // The value itself is left out: it may be a secret, such as the SMTP password.
  t += TypeName(value);
  t += " into field ";
  t += record;
  t += ".";
  t += key;
  t += " of type ";
  t += want;
  return t;
}

JsonFields& JsonFields::Text(std::string key, std::string* field) {
  std::string k = key;
  fields_.push_back({std::move(key), [rec = record_, k, field](const Json& v) -> std::string {
                       if (!v.is_string()) return JsonTypeFault(v, rec, k, "string");
                       *field = v.get<std::string>();
                       return {};
                     }});
  return *this;
}

JsonFields& JsonFields::Int64(std::string key, std::int64_t* field) {
  std::string k = key;
  fields_.push_back(
      {std::move(key), [rec = record_, k, field](const Json& v) -> std::string {
         if (v.is_number_integer() && !v.is_number_unsigned()) {
           *field = v.get<std::int64_t>();
           return {};
         }
         if (v.is_number_unsigned() &&
             v.get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
           *field = static_cast<std::int64_t>(v.get<std::uint64_t>());
           return {};
         }
         return JsonTypeFault(v, rec, k, "int64");
       }});
  return *this;
}

JsonFields& JsonFields::Int32(std::string key, std::int32_t* field) {
  std::string k = key;
  fields_.push_back({std::move(key), [rec = record_, k, field](const Json& v) -> std::string {
                       if (v.is_number_unsigned() || v.is_number_integer()) {
                         bool fits = v.is_number_unsigned()
                                         ? v.get<std::uint64_t>() <= 2147483647ULL
                                         : v.get<std::int64_t>() >= -2147483648LL &&
                                               v.get<std::int64_t>() <= 2147483647LL;
                         if (fits) {
                           *field = static_cast<std::int32_t>(v.get<std::int64_t>());
                           return {};
                         }
                       }
                       return JsonTypeFault(v, rec, k, "int32");
                     }});
  return *this;
}

JsonFields& JsonFields::Bool(std::string key, bool* field) {
  std::string k = key;
  fields_.push_back({std::move(key), [rec = record_, k, field](const Json& v) -> std::string {
                       if (!v.is_boolean()) return JsonTypeFault(v, rec, k, "bool");
                       *field = v.get<bool>();
                       return {};
                     }});
  return *this;
}

JsonFields& JsonFields::Custom(std::string key, std::function<std::string(const Json&)> decode) {
  fields_.push_back({std::move(key), std::move(decode)});
  return *this;
}

JsonFields& JsonFields::List(std::string key, std::function<void(std::size_t)> resize,
                             std::function<std::string(std::size_t, const Json&)> item) {
  std::string k = key;
  fields_.push_back({std::move(key),
                     [rec = record_, k, resize = std::move(resize),
                      item = std::move(item)](const Json& v) -> std::string {
                       if (!v.is_array()) return JsonTypeFault(v, rec, k, "array");
                       resize(v.size());
                       std::string first;
                       for (std::size_t i = 0; i < v.size(); ++i) {
                         std::string fault = item(i, v[i]);
                         if (!fault.empty() && first.empty()) first = std::move(fault);
                       }
                       return first;
                     }});
  return *this;
}

const JsonFields::Field* JsonFields::Find(std::string_view key) const {
  for (const auto& f : fields_)
    if (f.key == key) return &f;
  for (const auto& f : fields_)
    if (EqualFold(f.key, key)) return &f;
  return nullptr;
}

std::string JsonFields::Decode(const Json& value) const {
  if (value.is_null()) return {};
  if (!value.is_object()) {
    return "json: cannot unmarshal " + std::string(TypeName(value)) + " into " + record_;
  }
  std::string first;
  for (const auto& [key, member] : value.items()) {
    const Field* f = Find(key);
    if (f == nullptr || member.is_null()) continue;
    std::string fault = f->decode(member);
    if (!fault.empty() && first.empty()) first = std::move(fault);
  }
  return first;
}

}  // namespace tarq
