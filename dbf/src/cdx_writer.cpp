// Writing compound indexes: each tag's keys sorted (equal keys by record number), packed into
// compressed leaves, interior levels built above them until one root remains, and a tag
// directory in front that names every tag.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "cdx_layout.h"
#include "tarq/dbf/cdx.h"

namespace tarq::dbf {
namespace {

using namespace cdx;

struct Key {
  std::string_view bytes;
  std::uint32_t record;  // 1-based
};

// A tree under construction: its nodes in file order, the first at `base`.
class TreeBuilder {
 public:
  TreeBuilder(std::uint64_t base, std::uint16_t key_length, std::uint32_t max_record)
      : base_(base), key_length_(key_length) {
    const int count_bits = std::bit_width(unsigned{key_length});
    dup_bits_ = trail_bits_ = count_bits;
    const int record_bits = std::max(8, static_cast<int>(std::bit_width(max_record)));
    entry_bytes_ = (record_bits + 2 * count_bits + 7) / 8;
    record_bits_ = std::min(32, entry_bytes_ * 8 - 2 * count_bits);
  }

  // Builds the tree; gives the offset of its root.
  std::uint64_t Build(const std::vector<Key>& keys) {
    std::vector<Key> level = BuildLeaves(keys);
    while (level_nodes_.size() > 1) level = BuildInterior(level);
    const std::size_t root = level_nodes_.front();
    PutLe(nodes_[root], 0, Le16(nodes_[root], 0) | 1, 2);  // the root mark
    return Offset(root);
  }

  const std::vector<std::string>& nodes() const { return nodes_; }

 private:
  std::uint64_t Offset(std::size_t node) const { return base_ + node * kNode; }

  std::size_t NewNode(std::uint16_t attributes) {
    std::string node(kNode, '\0');
    PutLe(node, 0, attributes, 2);
    PutLe(node, 4, kNone, 4);
    PutLe(node, 8, kNone, 4);
    nodes_.push_back(std::move(node));
    level_nodes_.push_back(nodes_.size() - 1);
    return nodes_.size() - 1;
  }

  void Link() {  // siblings of the level just built
    for (std::size_t i = 0; i < level_nodes_.size(); ++i) {
      std::string& node = nodes_[level_nodes_[i]];
      if (i > 0) PutLe(node, 4, Offset(level_nodes_[i - 1]), 4);
      if (i + 1 < level_nodes_.size()) PutLe(node, 8, Offset(level_nodes_[i + 1]), 4);
    }
  }

  // Leaves: entries from the front, keys from the back, each key stripped of the bytes it
  // shares with the previous key of its leaf and of its trailing blanks.
  std::vector<Key> BuildLeaves(const std::vector<Key>& keys) {
    level_nodes_.clear();
    std::vector<Key> last_keys;
    std::size_t node = NewNode(2);
    std::size_t count = 0, key_end = kNode;
    std::string_view previous;
    auto finish = [&] {
      std::string& n = nodes_[node];
      PutLe(n, 2, count, 2);
      PutLe(n, 12, key_end - (kLeafStart + count * entry_bytes_), 2);
      PutLe(n, 14, record_bits_ == 32 ? kNone : (std::uint32_t{1} << record_bits_) - 1, 4);
      n[18] = static_cast<char>((1 << dup_bits_) - 1);
      n[19] = static_cast<char>((1 << trail_bits_) - 1);
      n[20] = static_cast<char>(record_bits_);
      n[21] = static_cast<char>(dup_bits_);
      n[22] = static_cast<char>(trail_bits_);
      n[23] = static_cast<char>(entry_bytes_);
    };
    for (const Key& k : keys) {
      const auto last = k.bytes.find_last_not_of(' ');
      const std::size_t trail =
          last == std::string_view::npos ? key_length_ : key_length_ - last - 1;
      std::size_t dup = 0;
      if (count > 0) {
        const std::size_t limit = key_length_ - trail;
        while (dup < limit && previous[dup] == k.bytes[dup]) ++dup;
      }
      std::size_t stored = key_length_ - dup - trail;
      if (kLeafStart + (count + 1) * entry_bytes_ + stored > key_end) {
        finish();
        last_keys.push_back({previous, last_record_});
        node = NewNode(2);
        count = 0;
        key_end = kNode;
        dup = 0;
        stored = key_length_ - trail;
      }
      std::string& n = nodes_[node];
      key_end -= stored;
      std::memcpy(&n[key_end], k.bytes.data() + dup, stored);
      const std::uint64_t bits = k.record | (std::uint64_t{dup} << record_bits_) |
                                 (std::uint64_t{trail} << (record_bits_ + dup_bits_));
      PutLe(n, kLeafStart + count * entry_bytes_, bits, entry_bytes_);
      ++count;
      previous = k.bytes;
      last_record_ = k.record;
    }
    finish();
    if (count > 0) last_keys.push_back({previous, last_record_});
    Link();
    return last_keys;
  }

  // One interior level: each entry is the greatest key of a child, its record and the child.
  std::vector<Key> BuildInterior(const std::vector<Key>& children) {
    const std::vector<std::size_t> below = level_nodes_;
    level_nodes_.clear();
    const std::size_t per_node = (kNode - kInteriorStart) / (key_length_ + 8u);
    std::vector<Key> last_keys;
    for (std::size_t first = 0; first < below.size(); first += per_node) {
      const std::size_t n_entries = std::min(per_node, below.size() - first);
      const std::size_t node = NewNode(0);
      std::string& n = nodes_[node];
      PutLe(n, 2, n_entries, 2);
      for (std::size_t i = 0; i < n_entries; ++i) {
        const Key& child = children[first + i];
        const std::size_t at = kInteriorStart + i * (key_length_ + 8u);
        std::memcpy(&n[at], child.bytes.data(), key_length_);
        PutBe(n, at + key_length_, child.record, 4);
        PutBe(n, at + key_length_ + 4, Offset(below[first + i]), 4);
      }
      last_keys.push_back(children[first + n_entries - 1]);
    }
    Link();
    return last_keys;
  }

  std::uint64_t base_;
  std::uint16_t key_length_;
  int dup_bits_, trail_bits_, record_bits_, entry_bytes_;
  std::uint32_t last_record_ = 0;
  std::vector<std::string> nodes_;
  std::vector<std::size_t> level_nodes_;
};

// A tag header: root, key length, options, order and the expression pool (key, then FOR).
std::string TagHeader(std::uint64_t root, std::uint16_t key_length, std::uint8_t options,
                      std::string_view expression) {
  std::string h(kHeader, '\0');
  PutLe(h, 0, root, 4);
  PutLe(h, 4, kNone, 4);
  PutLe(h, 12, key_length, 2);
  h[14] = static_cast<char>(options);
  h[15] = 1;
  const std::size_t key_pool = expression.size() + 1;
  PutLe(h, 504, key_pool, 2);  // where the (empty) FOR expression starts in the pool
  PutLe(h, 506, 1, 2);         // FOR expression: its NUL only
  PutLe(h, 508, 0, 2);         // where the key expression starts in the pool
  PutLe(h, 510, key_pool, 2);
  std::memcpy(&h[512], expression.data(), expression.size());
  return h;
}

}  // namespace

MaybeError WriteCompoundIndex(const std::filesystem::path& path,
                              const std::vector<IndexTagData>& tags) {
  const std::string name = path.filename().string();
  std::vector<std::string> blobs;  // each tag: header and nodes
  std::vector<std::pair<std::string, std::uint64_t>> directory;
  // The directory (one header and one leaf) comes first; tags follow.
  std::uint64_t offset = kHeader + kNode;
  for (const IndexTagData& tag : tags) {
    if (tag.name.empty() || tag.name.size() > kTagNameLength) {
      return Error(name + ": bad tag name '" + tag.name + "'");
    }
    if (tag.key_length == 0 || tag.key_length > 240 || tag.expression.size() > 500 ||
        tag.keys.size() % tag.key_length != 0) {
      return Error(name + ": tag " + tag.name + ": bad key length or keys");
    }
    const std::size_t count = tag.keys.size() / tag.key_length;
    std::vector<Key> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
      keys[i] = {std::string_view(tag.keys).substr(i * tag.key_length, tag.key_length),
                 static_cast<std::uint32_t>(i + 1)};
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.bytes < b.bytes; });
    TreeBuilder tree(offset + kHeader, tag.key_length, static_cast<std::uint32_t>(count));
    const std::uint64_t root = tree.Build(keys);
    std::string blob = TagHeader(root, tag.key_length, kIndexCompact, tag.expression);
    for (const std::string& node : tree.nodes()) blob += node;
    std::string upper = tag.name;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    upper.resize(kTagNameLength, ' ');
    directory.emplace_back(std::move(upper), offset);
    offset += blob.size();
    blobs.push_back(std::move(blob));
  }
  std::sort(directory.begin(), directory.end());
  std::vector<Key> names;
  for (const auto& [tag_name, at] : directory) {
    names.push_back({tag_name, static_cast<std::uint32_t>(at)});
  }
  TreeBuilder tree(kHeader, kTagNameLength, static_cast<std::uint32_t>(offset));
  tree.Build(names);
  if (tree.nodes().size() != 1) return Error(name + ": too many tags for one index");
  std::string head = TagHeader(kHeader, kTagNameLength, kIndexCompact | kIndexCompound, "");
  head += tree.nodes().front();

  std::FILE* raw = std::fopen(path.c_str(), "wb");
  if (!raw) return Error(name + ": cannot create: " + std::strerror(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(raw, &std::fclose);
  bool ok = std::fwrite(head.data(), 1, head.size(), file.get()) == head.size();
  for (const std::string& blob : blobs) {
    ok = ok && std::fwrite(blob.data(), 1, blob.size(), file.get()) == blob.size();
  }
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) return Error(name + ": write failed");
  return std::nullopt;
}

}  // namespace tarq::dbf
