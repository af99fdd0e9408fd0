/*
 * Holds the stride rule and the templates shared by packing and unpacking directory entries, so
 * the reader steps over exactly the padding the writer left.
 */
#pragma once

#include <cstring>

namespace lumen::drivehost {

inline constexpr std::uint32_t kDirInfoAlignment = 8;

constexpr std::uint32_t dir_info_stride(std::uint16_t size) {
  // Rounds up to a multiple of 8: a size of 50 gives 56, and 56 stays 56.
  return (size + kDirInfoAlignment - 1) / kDirInfoAlignment * kDirInfoAlignment;
}

template <class Visit>
void for_each_dir_info(const void* buffer, std::uint32_t transferred, Visit visit) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint32_t offset = 0;
  while (offset + sizeof(DirInfo) <= transferred) {
    DirInfo header;
    std::memcpy(&header, bytes + offset, sizeof header);
    // Stops at a header too short to hold itself, or one running past transferred, so a truncated
    // buffer ends the walk rather than being read beyond.
    if (header.Size < sizeof(DirInfo) || offset + header.Size > transferred) return;
    std::u16string name((header.Size - sizeof(DirInfo)) / sizeof(char16_t), u'\0');
    std::memcpy(name.data(), bytes + offset + sizeof(DirInfo), name.size() * sizeof(char16_t));
    visit(header.FileInfo, std::u16string_view(name));
    offset += dir_info_stride(header.Size);
  }
}

template <class Describe>
void read_directory_buffer(DirectoryBuffer& buffer, std::optional<std::u16string_view> marker, void* out,
                           std::uint32_t length, std::uint32_t* transferred, Describe describe) {
  *transferred = 0;
  for (std::size_t next = first_entry_after(buffer, marker); next < buffer.entries.size(); ++next) {
    DirectoryEntry& entry = buffer.entries[next];
    // An entry that describe rejects is skipped and takes no space. The first entry that does not
    // fit ends the page, leaving it for the next read.
    if (!describe(entry)) continue;
    if (!add_dir_info(entry.info, entry.name, out, length, transferred)) return;
  }
}

}  // namespace lumen::drivehost
