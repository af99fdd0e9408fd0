#pragma once

#include <cstdint>
#include <string_view>

namespace lumen {

// The inode numbers the cloud drive shows. Programs that know a file by its number (rsync -H,
// tar's incremental lists, git's index, tail -F) take a new number for another file, so an
// item's number lasts as long as the item: a cloud item's comes from its id, the same through
// renames, moves, the kernel forgetting it and remounts. A file made here has no id until its
// first send: it takes a number from its first cache file's name (which lasts as long as it
// stays unsent, across remounts too) and keeps it for the rest of the mount (see
// CloudFsNode::number); a later mount shows the number of the id it got.

inline constexpr std::uint64_t kRootIndexNumber = 1;

// A well-mixed 64-bit number of the id, never 0 or the root's: two ids share one about once in
// 2^64 pairs.
std::uint64_t index_number_of_id(std::string_view id);
// The number of a file made here, from its first cache file's name; apart from every id's.
std::uint64_t index_number_of_new_file(std::string_view cache_name);
// The number an item shows: the one kept for it, else its id's.
std::uint64_t index_number(std::string_view id, std::uint64_t kept);

}  // namespace lumen
