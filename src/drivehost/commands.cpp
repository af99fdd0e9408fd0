/*
 * Answers the vdrive_available command with drivehost::winfsp_available()'s result.
 */
#include "src/drivehost/commands.hpp"

#include "src/drivehost/winfsp_available.hpp"

namespace lumen {

CommandResult<bool> vdrive_available() { return drivehost::winfsp_available(); }

}  // namespace lumen
