// Emptying a request's buffers for the next request on the connection while keeping their memory:
// a kept-alive connection reuses it instead of allocating again.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tarq::http::detail {

constexpr std::size_t kKeptText = 1024;  // request texts longer than this are freed afterwards

// `s` emptied, its memory kept unless it grew past kKeptText.
inline std::string EmptyText(std::string& s) {
  if (s.capacity() > kKeptText) {
    std::string().swap(s);
    return {};
  }
  s.clear();
  return std::move(s);
}

// `v` emptied, its memory kept.
template <typename T>
std::vector<T> Emptied(std::vector<T>& v) {
  v.clear();
  return std::move(v);
}

}  // namespace tarq::http::detail
