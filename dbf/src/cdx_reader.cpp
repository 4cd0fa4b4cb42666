// Reading compound indexes: the tag directory, tag headers, interior and leaf nodes, and the
// seek of one key. Every node is a 512-byte copy checked before use.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "bytes.h"
#include "cdx_layout.h"
#include "read_only_file.h"
#include "tarq/dbf/cdx.h"

namespace tarq::dbf {
namespace {

using namespace cdx;
constexpr int kMaxDepth = 32;

// Node attributes (bytes 0-1 of a node). The file-structure reference defines 0 (interior),
// 1 (root) and 2 (leaf) and their sums. FoxPro also sets 4 on the nodes of its tags' trees (a
// root leaf reads 7); the reference leaves it undefined and the kind of node is told by the
// leaf bit alone, so it is accepted and ignored. Any higher bit means the node is damaged.
constexpr std::uint16_t kAttrLeaf = 2;
constexpr std::uint16_t kAttrKnown = 1 | 2 | 4;

struct Entry {
  std::string key;
  std::uint32_t record = 0;  // 1-based, as stored
  std::uint32_t child = 0;   // interior nodes: file offset of the child
};

struct Node {
  std::uint16_t attributes = 0;
  std::uint32_t left = kNone;
  std::uint32_t right = kNone;
  std::vector<Entry> entries;
  bool leaf() const { return attributes & kAttrLeaf; }
};

// The text of an expression pool entry: the bytes up to the first NUL.
std::string PoolText(std::string_view pool, std::size_t& at) {
  if (at >= pool.size()) return {};
  const std::size_t end = std::min(pool.find('\0', at), pool.size());
  std::string text(pool.substr(at, end - at));
  at = end + 1;
  return text;
}

std::string TrimName(std::string_view name) {
  const auto end = name.find_last_not_of(std::string_view(" \0", 2));
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

}  // namespace

struct CompoundIndex::State {
  std::filesystem::path path;
  ReadOnlyFile file;
  std::vector<IndexTag> tags;

  Error Broken(const std::string& why) const {
    return Error(path.filename().string() + ": damaged index (" + why + ")");
  }

  // A walk along a tag's leaves reads the file ahead in windows of this many bytes: the leaves
  // of a tag mostly follow each other in the file, and a seek reads single nodes.
  static constexpr std::size_t kWindow = 64 * 1024;
  mutable bool read_ahead = false;
  mutable std::string window;
  mutable std::uint64_t window_at = 0;

  // The node's bytes at `offset` (kNode of them), from the window when reading ahead.
  MaybeError Read(std::uint64_t offset, std::string& out) const;

  // Reads and decodes the node at `offset` of a tree whose keys are `key_length` bytes.
  Expected<Node> ReadNode(std::uint32_t offset, std::uint16_t key_length, char pad) const;
  // The tag header at `offset`.
  Expected<IndexTag> ReadTagHeader(std::uint32_t offset) const;
  // Every entry of the tree under `root` in key order.
  Expected<std::vector<Entry>> Walk(std::uint32_t root, std::uint16_t key_length, char pad) const;
  // The first leaf of the tree under `root` (down the leftmost children) and its offset.
  Expected<std::pair<Node, std::uint32_t>> Leftmost(std::uint32_t root, std::uint16_t key_length,
                                                    char pad) const;
  // The leaf to the right (or left) of `node`, which is at `offset`; its link back must name
  // `offset`.
  Expected<Node> Sibling(const Node& node, std::uint32_t offset, bool right,
                         std::uint16_t key_length, char pad) const;
  // Moves `node`, at `offset`, to the leaf on its right (which must link back).
  MaybeError StepRight(Node& node, std::uint32_t& offset, std::uint16_t key_length, char pad) const;
};

MaybeError CompoundIndex::State::Read(std::uint64_t offset, std::string& out) const {
  if (!read_ahead) return file.ReadExact(offset, kNode, out);
  if (offset < window_at || offset + kNode > window_at + window.size()) {
    window_at = offset;
    const std::uint64_t left = file.size() > offset ? file.size() - offset : 0;
    const auto size = std::max<std::uint64_t>(kNode, std::min<std::uint64_t>(kWindow, left));
    if (file.ReadExact(offset, size, window)) {
      // Cut meanwhile: the node alone says whether it is still there.
      window.clear();
      return file.ReadExact(offset, kNode, out);
    }
  }
  out.assign(window, offset - window_at, kNode);
  return std::nullopt;
}

Expected<Node> CompoundIndex::State::ReadNode(std::uint32_t offset, std::uint16_t key_length,
                                              char pad) const {
  const auto where = [offset] { return "node at " + std::to_string(offset); };
  if (offset < kHeader || offset % kNode != 0 || std::uint64_t{offset} + kNode > file.size()) {
    return Broken(where() + " lies outside the file");
  }
  std::string d;
  if (auto err = Read(offset, d)) return Broken(where() + ": " + err->text());
  Node node;
  node.attributes = Le16(d, 0);
  const std::uint16_t count = Le16(d, 2);
  node.left = Le32(d, 4);
  node.right = Le32(d, 8);
  if (node.attributes & ~kAttrKnown) return Broken(where() + " has unknown attributes");
  node.entries.reserve(count);
  if (!node.leaf()) {
    const std::size_t size = std::size_t{key_length} + 8;
    if (kInteriorStart + count * size > kNode) return Broken(where() + " holds too many keys");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = kInteriorStart + i * size;
      node.entries.push_back(
          {d.substr(at, key_length), Be32(d, at + key_length), Be32(d, at + key_length + 4)});
    }
    return node;
  }
  const std::uint32_t record_mask = Le32(d, 14);
  const auto dup_mask = static_cast<std::uint8_t>(d[18]);
  const auto trail_mask = static_cast<std::uint8_t>(d[19]);
  const auto record_bits = static_cast<std::uint8_t>(d[20]);
  const auto dup_bits = static_cast<std::uint8_t>(d[21]);
  const auto trail_bits = static_cast<std::uint8_t>(d[22]);
  const auto entry_bytes = static_cast<std::uint8_t>(d[23]);
  if (entry_bytes < 1 || entry_bytes > 8 || record_bits > 32 || dup_bits > 16 || trail_bits > 16 ||
      record_bits + dup_bits + trail_bits > entry_bytes * 8) {
    return Broken(where() + " has impossible bit widths");
  }
  if (kLeafStart + std::size_t{count} * entry_bytes > kNode) {
    return Broken(where() + " holds too many keys");
  }
  std::size_t key_end = kNode;  // keys are stored from the end of the node backwards
  const std::size_t entries_end = kLeafStart + std::size_t{count} * entry_bytes;
  std::string previous;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;
    for (std::size_t b = entry_bytes; b-- > 0;) {
      bits = (bits << 8) | static_cast<unsigned char>(d[kLeafStart + i * entry_bytes + b]);
    }
    const std::uint32_t record = static_cast<std::uint32_t>(bits & record_mask);
    const std::size_t dup = (bits >> record_bits) & dup_mask;
    const std::size_t trail = (bits >> (record_bits + dup_bits)) & trail_mask;
    if (dup + trail > key_length || dup > previous.size()) {
      return Broken(where() + ": key " + std::to_string(i + 1) + " has impossible counts");
    }
    const std::size_t stored = key_length - dup - trail;
    if (key_end < entries_end + stored) {
      return Broken(where() + ": key " + std::to_string(i + 1) + " overlaps the entries");
    }
    key_end -= stored;
    // The key is built in place of the one before it, whose first `dup` bytes it shares.
    previous.resize(dup);
    previous.append(d, key_end, stored);
    previous.append(trail, pad);
    node.entries.push_back({previous, record, 0});
  }
  return node;
}

Expected<IndexTag> CompoundIndex::State::ReadTagHeader(std::uint32_t offset) const {
  const std::string where = "tag header at " + std::to_string(offset);
  if (std::uint64_t{offset} + kHeader > file.size())
    return Broken(where + " lies outside the file");
  std::string d;
  if (auto err = file.ReadExact(offset, kHeader, d)) return Broken(where + ": " + err->text());
  IndexTag tag;
  tag.header_offset = offset;
  tag.root = Le32(d, 0);
  tag.key_length = Le16(d, 12);
  tag.options = static_cast<std::uint8_t>(d[14]);
  tag.folds_case = d[499] != 0;
  tag.descending = Le16(d, 502) != 0;
  if (tag.key_length == 0 || tag.key_length > 240) {
    return Broken(where + " has key length " + std::to_string(tag.key_length));
  }
  const std::string_view pool = std::string_view(d).substr(512);
  std::size_t at = 0;
  tag.expression = PoolText(pool, at);
  tag.filter = PoolText(pool, at);
  return tag;
}

Expected<std::vector<Entry>> CompoundIndex::State::Walk(std::uint32_t root,
                                                        std::uint16_t key_length, char pad) const {
  // Down the leftmost children to the first leaf, then along the leaves.
  auto first = Leftmost(root, key_length, pad);
  if (!first) return first.error();
  if (!first->first.leaf()) return std::vector<Entry>();  // an empty interior node
  std::uint32_t offset = first->second;
  std::vector<Entry> out;
  const std::uint64_t max_nodes = file.size() / kNode;
  for (std::uint64_t visited = 0; offset != kNone; ++visited) {
    if (visited > max_nodes) return Broken("the leaves form a loop");
    auto node = ReadNode(offset, key_length, pad);
    if (!node) return node.error();
    if (!node->leaf()) return Broken("a leaf's neighbour is not a leaf");
    for (Entry& e : node->entries) out.push_back(std::move(e));
    offset = node->right;
  }
  return out;
}

Expected<std::pair<Node, std::uint32_t>> CompoundIndex::State::Leftmost(std::uint32_t root,
                                                                        std::uint16_t key_length,
                                                                        char pad) const {
  std::uint32_t offset = root;
  for (int depth = 0;; ++depth) {
    auto node = ReadNode(offset, key_length, pad);
    if (!node) return node.error();
    if (node->leaf() || node->entries.empty()) return std::pair{std::move(*node), offset};
    if (depth >= kMaxDepth) return Broken("the tree is deeper than any index");
    offset = node->entries.front().child;
  }
}

Expected<Node> CompoundIndex::State::Sibling(const Node& node, std::uint32_t offset, bool right,
                                             std::uint16_t key_length, char pad) const {
  const std::uint32_t next = right ? node.right : node.left;
  auto sibling = ReadNode(next, key_length, pad);
  if (!sibling) return sibling.error();
  if (!sibling->leaf()) return Broken("a leaf's neighbour is not a leaf");
  if ((right ? sibling->left : sibling->right) != offset) {
    return Broken("the leaves at " + std::to_string(offset) + " and " + std::to_string(next) +
                  " do not link back to each other");
  }
  return sibling;
}

MaybeError CompoundIndex::State::StepRight(Node& node, std::uint32_t& offset,
                                           std::uint16_t key_length, char pad) const {
  const std::uint32_t next = node.right;
  auto sibling = Sibling(node, offset, true, key_length, pad);
  if (!sibling) return sibling.error();
  node = std::move(*sibling);
  offset = next;
  return std::nullopt;
}

CompoundIndex::CompoundIndex(std::unique_ptr<State> state) : s_(std::move(state)) {}
CompoundIndex::CompoundIndex(CompoundIndex&&) noexcept = default;
CompoundIndex& CompoundIndex::operator=(CompoundIndex&&) noexcept = default;
CompoundIndex::~CompoundIndex() = default;

const std::filesystem::path& CompoundIndex::path() const { return s_->path; }
const std::vector<IndexTag>& CompoundIndex::tags() const { return s_->tags; }

Expected<CompoundIndex> CompoundIndex::Open(const std::filesystem::path& path) {
  auto opened = ReadOnlyFile::Open(path);
  if (!opened) return opened.error();
  auto s = std::make_unique<State>();
  s->path = path;
  s->file = std::move(*opened);
  // The file's own header describes the tag directory: a tree whose keys are tag names and
  // whose record numbers are the offsets of the tags' headers.
  auto directory = s->ReadTagHeader(0);
  if (!directory) return directory.error();
  auto entries = s->Walk(directory->root, directory->key_length, ' ');
  if (!entries) return entries.error();
  for (const Entry& e : *entries) {
    auto tag = s->ReadTagHeader(e.record);
    if (!tag) return tag.error();
    tag->name = TrimName(e.key);
    s->tags.push_back(std::move(*tag));
  }
  return CompoundIndex(std::move(s));
}

Expected<CompoundIndex> CompoundIndex::Open(const std::filesystem::path& path,
                                            std::vector<IndexTag> tags) {
  auto opened = ReadOnlyFile::Open(path);
  if (!opened) return opened.error();
  auto s = std::make_unique<State>();
  s->path = path;
  s->file = std::move(*opened);
  s->tags = std::move(tags);
  return CompoundIndex(std::move(s));
}

Expected<std::vector<std::uint32_t>> CompoundIndex::Find(const IndexTag& tag, std::string_view key,
                                                         char pad) const {
  if (key.size() != tag.key_length) return std::vector<std::uint32_t>();
  // Interior entries hold the greatest key of their child: go down the first child whose
  // greatest key is not below the one sought, then along the leaves while keys are equal.
  std::uint32_t offset = tag.root;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return s_->Broken("the tree is deeper than any index");
    auto node = s_->ReadNode(offset, tag.key_length, pad);
    if (!node) return node.error();
    if (node->leaf()) break;
    const auto it = std::find_if(node->entries.begin(), node->entries.end(),
                                 [&](const Entry& e) { return std::string_view(e.key) >= key; });
    if (it == node->entries.end()) return std::vector<std::uint32_t>();
    offset = it->child;
  }
  std::vector<std::uint32_t> found;
  const std::uint64_t max_nodes = s_->file.size() / kNode;
  for (std::uint64_t visited = 0; offset != kNone; ++visited) {
    if (visited > max_nodes) return s_->Broken("the leaves form a loop");
    auto node = s_->ReadNode(offset, tag.key_length, pad);
    if (!node) return node.error();
    if (!node->leaf()) return s_->Broken("a leaf's neighbour is not a leaf");
    for (const Entry& e : node->entries) {
      const int order = std::string_view(e.key).compare(key);
      if (order > 0) return found;
      if (order < 0) continue;
      if (e.record == 0) return s_->Broken("an entry has record number 0");
      found.push_back(e.record - 1);
    }
    offset = node->right;
  }
  return found;
}

Expected<std::vector<std::pair<std::string, std::uint32_t>>> CompoundIndex::Entries(
    const IndexTag& tag, char pad) const {
  auto entries = s_->Walk(tag.root, tag.key_length, pad);
  if (!entries) return entries.error();
  std::vector<std::pair<std::string, std::uint32_t>> out;
  out.reserve(entries->size());
  for (Entry& e : *entries) {
    if (e.record == 0) return s_->Broken("an entry has record number 0");
    out.emplace_back(std::move(e.key), e.record - 1);
  }
  return out;
}

Expected<std::vector<IndexEntry>> CompoundIndex::Around(const IndexTag& tag, std::string_view key,
                                                        char pad) const {
  std::vector<IndexEntry> out;
  if (key.size() != tag.key_length) return out;
  // Down as Find goes, to the leaf that should hold the key's first entry.
  std::uint32_t offset = tag.root;
  Node node;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return s_->Broken("the tree is deeper than any index");
    auto read = s_->ReadNode(offset, tag.key_length, pad);
    if (!read) return read.error();
    node = std::move(*read);
    if (node.leaf()) break;
    const auto it = std::find_if(node.entries.begin(), node.entries.end(),
                                 [&](const Entry& e) { return std::string_view(e.key) >= key; });
    if (it == node.entries.end()) return out;
    offset = it->child;
  }
  auto add = [&](const Entry& e) -> MaybeError {
    if (e.record == 0) return s_->Broken("an entry has record number 0");
    out.push_back({e.key, e.record - 1});
    return std::nullopt;
  };
  // When no entry of this leaf is below the key, the entry before is the last one of the
  // nearest leaf on the left that holds any.
  const bool none_below = node.entries.empty() || std::string_view(node.entries.front().key) >= key;
  const std::uint64_t max_nodes = s_->file.size() / kNode;
  if (none_below) {
    Node left = node;
    std::uint32_t at = offset;
    for (std::uint64_t visited = 0; left.left != kNone; ++visited) {
      if (visited > max_nodes) return s_->Broken("the leaves form a loop");
      const std::uint32_t next = left.left;
      auto sibling = s_->Sibling(left, at, false, tag.key_length, pad);
      if (!sibling) return sibling.error();
      left = std::move(*sibling);
      at = next;
      if (left.entries.empty()) continue;
      // Below the key, or the interior nodes led past the first of its entries.
      if (std::string_view(left.entries.back().key) >= key) {
        return s_->Broken("the interior keys disagree with the leaves");
      }
      if (auto err = add(left.entries.back())) return *err;
      break;
    }
  }
  // Along the leaves: the last entry below the key, then every entry up to the first above it.
  std::optional<Entry> before;
  bool started = false;
  for (std::uint64_t visited = 0;; ++visited) {
    if (visited > max_nodes) return s_->Broken("the leaves form a loop");
    for (const Entry& e : node.entries) {
      const int order = std::string_view(e.key).compare(key);
      if (!started && order < 0) {
        before = e;
        continue;
      }
      if (!started && before) {
        if (auto err = add(*before)) return *err;
      }
      started = true;
      if (auto err = add(e)) return *err;
      if (order > 0) return out;
    }
    if (node.right == kNone) break;
    if (auto err = s_->StepRight(node, offset, tag.key_length, pad)) return *err;
  }
  if (!started && before) {
    if (auto err = add(*before)) return *err;
  }
  return out;
}

Expected<TagSummary> CompoundIndex::Summarize(const IndexTag& tag, char pad) const {
  // Read ahead for the walk, and forget the window after it: the file may change meanwhile.
  struct ReadAhead {
    const State& s;
    explicit ReadAhead(const State& state) : s(state) { s.read_ahead = true; }
    ~ReadAhead() {
      s.read_ahead = false;
      s.window.clear();
      s.window.shrink_to_fit();
    }
  } ahead(*s_);
  auto first = s_->Leftmost(tag.root, tag.key_length, pad);
  if (!first) return first.error();
  auto [node, offset] = std::move(*first);
  TagSummary summary;
  if (!node.leaf()) return summary;  // an empty interior node
  // No leaf holds more entries than one byte each: record numbers beyond that many entries
  // cannot all be distinct and within the count.
  const std::uint64_t max_nodes = s_->file.size() / kNode;
  const std::uint64_t most_entries = max_nodes * (kNode - kLeafStart);
  std::vector<bool> seen;
  std::string previous;
  for (std::uint64_t visited = 0;; ++visited) {
    if (visited > max_nodes) return s_->Broken("the leaves form a loop");
    if (!node.leaf()) return s_->Broken("a leaf's neighbour is not a leaf");
    for (const Entry& e : node.entries) {
      if (summary.entries > 0 && e.key < previous) summary.ordered = false;
      previous.assign(e.key);
      ++summary.entries;
      if (e.record == 0 || e.record > most_entries) {
        summary.each_record_once = false;
        continue;
      }
      if (seen.size() <= e.record) {
        seen.resize(std::min<std::uint64_t>(std::max<std::uint64_t>(e.record + 1, seen.size() * 2),
                                            most_entries + 1));
      }
      if (seen[e.record]) summary.each_record_once = false;
      seen[e.record] = true;
    }
    if (node.right == kNone) break;
    if (auto err = s_->StepRight(node, offset, tag.key_length, pad)) return *err;
  }
  // Distinct numbers, as many as the entries, none above their count: exactly 1 to the count.
  if (seen.size() > summary.entries + 1) {
    for (std::size_t r = summary.entries + 1; r < seen.size(); ++r) {
      if (seen[r]) summary.each_record_once = false;
    }
  }
  return summary;
}

std::string NumericKey(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
  bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
  std::string key(8, '\0');
  PutBe(key, 0, bits, 8);
  return key;
}

std::string IntegerKey(std::int32_t value) {
  std::string key(4, '\0');
  PutBe(key, 0, static_cast<std::uint32_t>(value) ^ 0x80000000u, 4);
  return key;
}

std::string DateKey(const Date& date) {
  return NumericKey(static_cast<double>(JulianFromDate(date)));
}

}  // namespace tarq::dbf
