#pragma once

#include <string>
#include <vector>

#include "core/local_file.hpp"
#include "src/host/command_result.hpp"

namespace lumen {

// Every file the sync pass may act on below path (see scan_local_files), without the folder
// customisation's leftover files; first, the files a removal left set aside below path are put
// back (see finish_set_aside_files).
CommandResult<std::vector<LocalFile>> scan_dir(std::string path);

}  // namespace lumen
