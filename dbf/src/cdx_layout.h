// The fixed layout of a compound index file, shared by its reader and its writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarq::dbf::cdx {

inline constexpr std::size_t kNode = 512;            // every node
inline constexpr std::size_t kHeader = 1024;         // a tag header with its expression pool
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;   // no sibling
inline constexpr std::size_t kLeafStart = 24;        // a leaf's first entry
inline constexpr std::size_t kInteriorStart = 12;    // an interior node's first entry
inline constexpr std::uint16_t kTagNameLength = 10;  // keys of the tag directory

}  // namespace tarq::dbf::cdx
