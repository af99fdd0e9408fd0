#pragma once

#include <string>
#include <vector>

#include "src/host/command_result.hpp"

namespace lumen {

// Opening files, folders and links; the scanner; the build text.
CommandResult<Null> reveal(std::string path);
CommandResult<Null> open_path(std::string path);
CommandResult<Null> open_url(std::string url);
CommandResult<std::vector<std::string>> scan_documents();
CommandResult<std::string> app_build();

}  // namespace lumen
