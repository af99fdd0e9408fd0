#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/local_file.hpp"
#include "core/local_stamp.hpp"
#include "src/host/command_result.hpp"

namespace lumen {

// Opening files, folders and links; the recycle bin; the scanner; the folder scan; the build text.
CommandResult<Null> reveal(std::string path);
CommandResult<Null> open_path(std::string path);
CommandResult<Null> open_url(std::string url);
// A file of the sync folder. With a stamp, only while the file still has it: false when it
// changed since and stays. A file that is not there counts as removed.
CommandResult<bool> remove_file(std::string path, std::optional<LocalStamp> expected);
// An item of the sync folder to the recycle bin. With a stamp, only a file that still has it:
// false when it changed since and stays, true when it is not there. Without, whatever is at path.
CommandResult<bool> trash_local(std::string path, std::optional<LocalStamp> expected);
CommandResult<std::vector<std::string>> scan_documents();
CommandResult<std::vector<LocalFile>> scan_dir(std::string path);
CommandResult<std::string> app_build();

}  // namespace lumen
