#pragma once

#include <optional>
#include <string>

#include "core/local_stamp.hpp"
#include "src/host/command_result.hpp"

namespace lumen {

// An item of the sync folder to the recycle bin. With a stamp, only a file that still has it:
// false when it changed since and stays, true when it is not there. Without, whatever is at path.
CommandResult<bool> trash_local(std::string path, std::optional<ExpectedStamp> expected);

}  // namespace lumen
