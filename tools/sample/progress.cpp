// The terminal progress bar of the sample generator.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace tarq::sample {

// A total of 0 is stored as 1, because Advance and Draw divide by it.
Progress::Progress(std::string label, std::uint64_t total)
    : label_(std::move(label)),
      total_(total == 0 ? 1 : total),
      terminal_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

// Sets the count to the total, so the last drawing shows 100 percent and ends with a line break.
Progress::~Progress() {
  done_ = total_;
  Draw(true);
}

// A terminal is redrawn at most every 100 ms. Redirected output gets a line only when a new tenth
// is reached: with a total of 50000, a count of 5120 gives tenth 1.
void Progress::Advance(std::uint64_t done) {
  done_ = done;
  const auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    if (now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    Draw(false);
    return;
  }
  const int tenth = static_cast<int>(done_ * 10 / total_);
  if (tenth != last_tenth_) {
    last_tenth_ = tenth;
    Draw(false);
  }
}

void Progress::Draw(bool final) {
  constexpr int kWidth = 30;
  const double fraction = static_cast<double>(done_) / static_cast<double>(total_);
  // Half done fills 15 of 30 places. The count must not exceed the total, or the remaining width
  // would turn negative.
  const int filled = static_cast<int>(fraction * kWidth);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "%s%-10s [%s] %3d%%  %llu/%llu  %.1fs%s", terminal_ ? "\r" : "",
               label_.c_str(), bar.c_str(), static_cast<int>(fraction * 100),
               static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_),
               seconds, terminal_ && !final ? "" : "\n");
  std::fflush(stderr);
}

}  // namespace tarq::sample
