#pragma once

#include <string>

#include "src/host/command_result.hpp"

namespace lumen {

// Removes the folder at path, below the sync folder root, only when it holds nothing; reached as
// a sync download reaches its file (see open_below_root), so a link on the way or in its place is
// never followed. root must be the sync folder path lies in (see sync_root_named). true when removed,
// false when it is not empty or not there; the system's text for a link, anything but a folder,
// or a path not below a sync folder that is root.
CommandResult<bool> remove_empty_folder(std::string path, std::string root);

}  // namespace lumen
