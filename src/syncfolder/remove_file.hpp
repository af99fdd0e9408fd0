#pragma once

#include <optional>
#include <string>

#include "core/local_stamp.hpp"
#include "src/host/command_result.hpp"

namespace lumen {

// A file of the sync folder. With a stamp, only while the file still has it: false when it
// changed since and stays. A file that is not there counts as removed.
CommandResult<bool> remove_file(std::string path, std::optional<ExpectedStamp> expected);

}  // namespace lumen
