// A progress bar on the terminal for long generations: one line redrawn in place on a
// terminal, a line every tenth of the work otherwise (a log file stays readable).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarq::sample {

class Progress {
 public:
  Progress(std::string label, std::uint64_t total);
  ~Progress();  // finishes the line
  void Advance(std::uint64_t done);

 private:
  void Draw(bool final);
  std::string label_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  int last_tenth_ = -1;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace tarq::sample
