#include "src/drivehost/commands.hpp"

namespace lumen {

CommandResult<bool> vdrive_available() { return not_available(); }

}  // namespace lumen
