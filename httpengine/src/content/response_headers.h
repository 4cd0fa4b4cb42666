// The header fields of an answer, in the order the handlers set them. Names match without regard
// to case and keep the spelling they were set with. Clearing keeps the entries' memory, so a
// connection answering request after request allocates nothing here once its answers' fields
// have been seen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::http::detail {

class ResponseHeaders {
 public:
  struct Field {
    std::string name;
    std::string value;

    bool operator==(const Field&) const = default;
  };

  // Replaces every field named `name` with one at the end. The value loses its leading and
  // trailing spaces and tabs. Throws std::length_error past 65 533 bytes of name or value.
  void Set(std::string_view name, std::string_view value);
  // The value of the first field named `name`, or nullptr.
  const std::string* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // Removes every field named `name`.
  void Erase(std::string_view name);
  // Removes every field; large entries give their memory back.
  void Clear();

  const Field* begin() const { return fields_.data(); }
  const Field* end() const { return fields_.data() + size_; }
  std::size_t size() const { return size_; }

  // The same fields in the same order (the memory kept behind them does not count).
  bool operator==(const ResponseHeaders& other) const;

 private:
  std::vector<Field> fields_;  // the first size_ are in use; the rest keep their memory
  std::size_t size_ = 0;
};

}  // namespace tarq::http::detail
