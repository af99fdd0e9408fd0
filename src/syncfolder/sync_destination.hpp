#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/transfer/local_source.hpp"

namespace lumen {

// A name inside the sync folder together with the folder that holds it, reached from the sync
// folder one folder at a time without following a link: a link inside the sync folder (to a
// folder elsewhere, or in place of a folder) can never carry a write or a removal out of it.
struct SyncDestination {
  FileHandle folder;
  std::string name;
  std::string path;  // as the caller named it, below the sync folder

  // A path naming the opened folder itself and the file's name in it: whatever is renamed or
  // swapped for a link above it afterwards, writes through this path land in that folder.
  std::filesystem::path write_path() const;
};

// path without the "/" at its end, but "/" itself.
std::string_view without_trailing_slashes(std::string_view path);

// What the walk does with a folder on the way that is not there.
enum class MissingFolders { make, stop };

// path must lie below root, by "/"-separated names none of which is empty, "." or ".."; root
// itself is opened as it is, links and all (it is where the user keeps the folder). Fails with
// an errno: EINVAL when path is not plainly below root, ENOENT for a missing folder that is not
// made, the open's own for a folder on the way that is a link or no folder. What is at the last
// name is not looked at.
std::expected<SyncDestination, int> open_below_root(const std::string& root, const std::string& path,
                                                    MissingFolders missing);

// open_below_root for a download: missing folders are made, and any failure is io.
std::expected<SyncDestination, ErrorKind> open_sync_destination(const std::string& root, const std::string& dest);

}  // namespace lumen
