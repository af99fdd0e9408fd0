#pragma once

#include <string>

#include "src/host/command_result.hpp"

namespace lumen {

// Renames the folder `from` to `to`, both below the sync folder root, for a folder renamed or
// moved in the cloud. Each is reached from root as a sync download reaches its file (see
// open_below_root), so a link on the way is never followed; folders missing on the way to `to`
// are made. root must be the sync folder both lie in (see sync_root_named). true when moved; false
// when anything is at `to` already, or `from` is not there or is no folder (a link included); the
// system's text for anything else, `to` inside `from` among them.
CommandResult<bool> move_sync_folder(std::string root, std::string from, std::string to);

}  // namespace lumen
