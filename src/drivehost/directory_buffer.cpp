/*
 * Implements one pass over a listing buffer. Acquire clears the buffer when a fill is due, fill
 * appends entries unsorted, and release sorts them by listing_order and marks the buffer filled.
 * Reads resume with upper_bound on that same order, so a marker continues after its name even when
 * that name is not in the buffer. add_dir_info packs each entry as a DirInfo header followed by
 * the name, padded to an 8-byte stride.
 */
#include "src/drivehost/directory_buffer.hpp"

#include <algorithm>
#include <tuple>

namespace lumen::drivehost {
namespace {

// Ranks "." as 0, ".." as 1 and every other name as 2. The tuple comparison therefore puts the two
// dot entries first, then orders the rest by UTF-16 code units.
int dot_rank(std::u16string_view name) {
  if (name == u".") return 0;
  if (name == u"..") return 1;
  return 2;
}

}  // namespace

bool listing_order(std::u16string_view name, std::u16string_view other) {
  return std::tuple(dot_rank(name), name) < std::tuple(dot_rank(other), other);
}

bool acquire_directory_buffer(DirectoryBuffer& buffer, bool reset) {
  // Without a reset, a filled buffer is kept as is, so later pages read the same sorted snapshot.
  if (!reset && buffer.filled) return false;
  buffer.entries.clear();
  buffer.filled = false;
  return true;
}

void fill_directory_buffer(DirectoryBuffer& buffer, const FileInfo& info, std::u16string_view name) {
  buffer.entries.push_back({info, std::u16string(name)});
}

void release_directory_buffer(DirectoryBuffer& buffer) {
  std::sort(buffer.entries.begin(), buffer.entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return listing_order(a.name, b.name); });
  buffer.filled = true;
}

std::size_t first_entry_after(const DirectoryBuffer& buffer, std::optional<std::u16string_view> marker) {
  if (!marker) return 0;
  const auto next =
      std::upper_bound(buffer.entries.begin(), buffer.entries.end(), *marker,
                       [](std::u16string_view m, const DirectoryEntry& e) { return listing_order(m, e.name); });
  return static_cast<std::size_t>(next - buffer.entries.begin());
}

void read_directory_buffer(DirectoryBuffer& buffer, std::optional<std::u16string_view> marker, void* out,
                           std::uint32_t length, std::uint32_t* transferred) {
  read_directory_buffer(buffer, marker, out, length, transferred, [](const DirectoryEntry&) { return true; });
}

bool add_dir_info(const FileInfo& info, std::u16string_view name, void* out, std::uint32_t length,
                  std::uint32_t* transferred) {
  const std::size_t size = sizeof(DirInfo) + name.size() * sizeof(char16_t);
  // Size must fit the header's 16-bit field. The next check writes an entry only when its whole
  // padded stride fits in the space left, so a page never ends in a partial entry.
  if (size > UINT16_MAX) return false;
  const std::uint32_t stride = dir_info_stride(static_cast<std::uint16_t>(size));
  if (*transferred + stride > length) return false;
  DirInfo header;
  header.Size = static_cast<std::uint16_t>(size);
  header.FileInfo = info;
  auto* bytes = static_cast<unsigned char*>(out) + *transferred;
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof header, name.data(), name.size() * sizeof(char16_t));
  *transferred += stride;
  return true;
}

}  // namespace lumen::drivehost
