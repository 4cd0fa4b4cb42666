// Where a composed message goes: the SMTP DATA stream when sending, a string in tests.
#pragma once

#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::mail {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual MaybeError Write(std::string_view bytes) = 0;
};

// Collects everything written, for tests and for small messages.
class StringWriter final : public Writer {
 public:
  MaybeError Write(std::string_view bytes) override {
    out_.append(bytes);
    return std::nullopt;
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

}  // namespace tarq::mail
