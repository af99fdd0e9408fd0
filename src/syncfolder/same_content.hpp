#pragma once

#include <string>

#include "src/host/command_result.hpp"

namespace lumen {

// Whether two plain files hold the same bytes. A link is not followed: it fails like a file that
// cannot be read, so a caller never takes a link's target for the file it listed.
CommandResult<bool> same_content(std::string path, std::string otherPath);

}  // namespace lumen
