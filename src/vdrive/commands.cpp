#include "src/vdrive/commands.hpp"

namespace lumen {

CommandResult<Null> mount_vdrive(VdriveState&, std::string, std::string, std::optional<std::uint64_t>,
                                 std::optional<std::uint64_t>) {
  return not_available();
}
CommandResult<Null> unmount_vdrive(VdriveState&) { return not_available(); }

}  // namespace lumen
