#pragma once

#include <string>
#include <vector>

#include "core/local_file.hpp"
#include "src/host/command_result.hpp"

namespace lumen {

// Opening files, folders and links; the recycle bin; the scanner; the folder scan; the build text.
CommandResult<Null> reveal(std::string path);
CommandResult<Null> open_path(std::string path);
CommandResult<Null> open_url(std::string url);
CommandResult<Null> remove_file(std::string path);
CommandResult<Null> trash_local(std::string path);
CommandResult<std::vector<std::string>> scan_documents();
CommandResult<std::vector<LocalFile>> scan_dir(std::string path);
CommandResult<std::string> app_build();

}  // namespace lumen
