#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/error_kind.hpp"
#include "core/transfer/local_source.hpp"

namespace lumen {

// The folder a sync download writes into, reached from the sync folder one folder at a time
// without following a link: a link inside the sync folder (to a folder elsewhere, or in place of
// a folder) can never carry the download out of it. Missing folders are made on the way.
struct SyncDestination {
  FileHandle folder;
  std::string name;

  // A path naming the opened folder itself and the file's name in it: whatever is renamed or
  // swapped for a link above it afterwards, writes through this path land in that folder.
  std::filesystem::path write_path() const;
};

// dest must lie below root, by "/"-separated names none of which is empty, "." or ".."; root
// itself is opened as it is, links and all (it is where the user keeps the folder). io when a
// folder on the way is a link or no folder, or when dest exists and is not a plain file.
std::expected<SyncDestination, ErrorKind> open_sync_destination(const std::string& root, const std::string& dest);

}  // namespace lumen
