// Small helpers of the service: padding of keys and the logging of failures.
#include "utils/misc.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "logger/logger.h"
#include "tarq/path.h"

namespace tarq::utils {

std::string PadTimes(std::string_view text, int count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.append(text);
  return out;
}

std::string PadLeft(std::string_view text, int width, std::string_view pad) {
  int missing = width - static_cast<int>(text.size());
  return PadTimes(pad, missing) + std::string(text);
}

Expected<std::string> ReadFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return Error("open " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Error("read " + path + ": " + std::strerror(errno));
  return ss.str();
}

void CheckErr(const MaybeError& err) {
  if (err) logger::Println(err->text());
}

}  // namespace tarq::utils
