// Trimming of the texts the database delivers.
#pragma once

#include <string>
#include <string_view>

namespace tarq::controllers {

// Removes leading and trailing white space: blank, tab, line feed, vertical tab, form feed,
// carriage return, and any other Unicode white space where the bytes form valid UTF-8. A byte
// that is not valid UTF-8 never counts as white space.
std::string trim(std::string_view text);

struct TrimVisitor {
  const char* keep = nullptr;  // the one text that keeps its blanks, if any
  void operator()(const char* key, std::string& v) {
    if (keep == nullptr || std::string_view(key) != keep) v = trim(v);
  }
  template <class T>
  void operator()(const char*, T&) {}
};

// Trims every text field of a record (not of its nested records), except the field `keep`.
template <class R>
void TrimTexts(R& record, const char* keep = nullptr) {
  TrimVisitor v{keep};
  record.Fields(v);
}

}  // namespace tarq::controllers
