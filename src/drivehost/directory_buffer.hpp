#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/drivehost/file_system.hpp"

namespace lumen::drivehost {

// A folder's listing, filled once per pass and then read out page by page: a drive fills it
// when a listing starts (no marker), and every later page continues strictly after the last
// name the reader saw. Entries are sorted by name, "." and ".." first.
struct DirectoryEntry {
  FileInfo info;
  std::u16string name;
};

struct DirectoryBuffer {
  std::vector<DirectoryEntry> entries;
  bool filled = false;
};

// Starts a pass. True when the caller must fill the buffer (a reset, or never filled).
bool acquire_directory_buffer(DirectoryBuffer& buffer, bool reset);
void fill_directory_buffer(DirectoryBuffer& buffer, const FileInfo& info, std::u16string_view name);
// Ends the filling: sorts the entries.
void release_directory_buffer(DirectoryBuffer& buffer);
// Packs the entries after `marker` into `out` until it is full.
void read_directory_buffer(DirectoryBuffer& buffer, std::optional<std::u16string_view> marker, void* out,
                           std::uint32_t length, std::uint32_t* transferred);
// The same for a drive that fills the buffer with names alone and describes an entry only once a
// page takes it (a listing read only in part, as a check that a folder is empty, then describes
// only what was read): `describe(entry)` fills in the entry's FileInfo before it is packed, or
// answers false to leave it out.
template <class Describe>
void read_directory_buffer(DirectoryBuffer& buffer, std::optional<std::u16string_view> marker, void* out,
                           std::uint32_t length, std::uint32_t* transferred, Describe describe);
// Where the entries after `marker` begin.
std::size_t first_entry_after(const DirectoryBuffer& buffer, std::optional<std::u16string_view> marker);

// Packs one entry into a ReadDirectory buffer; false (nothing written) when it does not fit.
bool add_dir_info(const FileInfo& info, std::u16string_view name, void* out, std::uint32_t length,
                  std::uint32_t* transferred);

// Unpacks the entries a ReadDirectory call wrote.
template <class Visit>
void for_each_dir_info(const void* buffer, std::uint32_t transferred, Visit visit);

// Whether `name` sorts before `other` in a listing.
bool listing_order(std::u16string_view name, std::u16string_view other);

}  // namespace lumen::drivehost

#include "src/drivehost/directory_buffer_inline.hpp"
