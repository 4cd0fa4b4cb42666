// The header fields of an answer (see response_headers.h).
#include "response_headers.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "text_util.h"

namespace tarq::http::detail {
namespace {

constexpr std::size_t kMaxText = 65533;      // what a field's name or value may hold
constexpr std::size_t kKeptCapacity = 1024;  // bigger entries are freed when cleared

std::string_view TrimSpaces(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

void ResponseHeaders::Set(std::string_view name, std::string_view value) {
  if (name.size() > kMaxText) throw std::length_error("field name too large");
  if (value.size() > kMaxText) throw std::length_error("field value too large");
  Erase(name);
  if (size_ == fields_.size()) fields_.emplace_back();
  Field& f = fields_[size_++];
  f.name.assign(name);
  f.value.assign(TrimSpaces(value));
}

const std::string* ResponseHeaders::Find(std::string_view name) const {
  for (const Field& f : *this) {
    if (EqualsIgnoreCase(f.name, name)) return &f.value;
  }
  return nullptr;
}

void ResponseHeaders::Erase(std::string_view name) {
  // The fields kept move forward in their order; the erased entries go behind them with their
  // memory.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    if (EqualsIgnoreCase(fields_[i].name, name)) continue;
    if (kept != i) std::swap(fields_[kept], fields_[i]);
    ++kept;
  }
  size_ = kept;
}

bool ResponseHeaders::operator==(const ResponseHeaders& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

void ResponseHeaders::Clear() {
  for (std::size_t i = 0; i < size_; ++i) {
    Field& f = fields_[i];
    if (f.name.capacity() > kKeptCapacity) std::string().swap(f.name);
    if (f.value.capacity() > kKeptCapacity) std::string().swap(f.value);
  }
  size_ = 0;
}

}  // namespace tarq::http::detail
