#pragma once

#include "src/host/command_result.hpp"

namespace lumen {

// Whether the user-mode file-system layer can be used on this machine.
CommandResult<bool> vdrive_available();

}  // namespace lumen
