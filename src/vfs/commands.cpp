#include "src/vfs/commands.hpp"

namespace lumen {

CommandResult<Null> mount_vfs(VfsState&, TokenState&, std::string, std::string, std::optional<std::uint64_t>,
                              std::optional<std::uint64_t>) {
  return not_available();
}
CommandResult<Null> unmount_vfs(VfsState&) { return not_available(); }
CommandResult<std::uint64_t> vfs_cache_size() { return not_available(); }
CommandResult<std::uint64_t> vfs_free_space() { return not_available(); }
CommandResult<std::vector<std::string>> vfs_list_pins() { return not_available(); }
CommandResult<Null> vfs_unpin(std::string) { return not_available(); }
CommandResult<Null> vfs_pin(std::string, std::string) { return not_available(); }

}  // namespace lumen
