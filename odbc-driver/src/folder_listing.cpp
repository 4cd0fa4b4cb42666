// The process's listings of the folders it reads, each kept while the folder's stamp stays the
// same and the stamp is old enough to show the next change (tarq/platform/file_stamp.h).
#include "folder_listing.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tarq/platform/file_stamp.h"

namespace tarq::odbc {
namespace fs = std::filesystem;
using platform::FileStamp;
using platform::StampOf;
using platform::TooRecent;
namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct Listing {
  FileStamp stamp;
  std::unordered_map<std::string, fs::path> files;  // lower-case name: the first such file
};

// Listings of more folders than this are all dropped at once (a driver reads one company).
constexpr std::size_t kMostFolders = 64;

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Listing>& Listings() {
  static std::map<std::string, Listing> listings;
  return listings;
}

Listing List(const fs::path& folder) {
  Listing listing;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    // A link could lead out of the folder: only plain files inside it are read.
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    listing.files.try_emplace(LowerAscii(entry.path().filename().string()), entry.path());
  }
  return listing;
}

}  // namespace

std::optional<fs::path> FindPlainFile(const fs::path& folder, std::string_view name) {
  const std::string wanted = LowerAscii(name);
  const auto stamp = StampOf(folder);
  if (!stamp) return std::nullopt;
  const std::string key = folder.string();
  {
    const std::lock_guard lock(Lock());
    const auto it = Listings().find(key);
    if (it != Listings().end() && it->second.stamp == *stamp) {
      const auto file = it->second.files.find(wanted);
      if (file == it->second.files.end()) return std::nullopt;
      return file->second;
    }
  }
  // Stamped before listing: a change made meanwhile shows in the next stamp.
  Listing listing = List(folder);
  listing.stamp = *stamp;
  std::optional<fs::path> found;
  if (const auto file = listing.files.find(wanted); file != listing.files.end()) {
    found = file->second;
  }
  if (!TooRecent(*stamp)) {
    const std::lock_guard lock(Lock());
    auto& listings = Listings();
    if (listings.size() >= kMostFolders && !listings.contains(key)) listings.clear();
    listings[key] = std::move(listing);
  }
  return found;
}

}  // namespace tarq::odbc
