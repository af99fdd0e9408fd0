#pragma once

#include <expected>
#include <optional>
#include <string>

#include "src/syncfolder/sync_destination.hpp"

namespace lumen {

// The item at path in the sync folder, reached from the folder's root one folder at a time
// without following a link: a link inside the sync folder (to a folder elsewhere, or swapped in
// for one meanwhile) never carries a removal out of it. The system's text when it cannot be reached.
std::expected<SyncDestination, std::string> item_in_sync_folder(const std::string& path);

// The file at path in the sync folder, reached as item_in_sync_folder reaches it; none when it is
// not there. Only "not there" counts as done: a missing file, or a missing folder on its way.
std::expected<std::optional<SyncDestination>, std::string> file_if_there(const std::string& path);

}  // namespace lumen
