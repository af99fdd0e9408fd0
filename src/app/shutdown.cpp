/*
 * Unmounts the cloud drive, then the passthrough drive, skipping any state the app does not hold
 * and dropping the passthrough unmount's result.
 */
#include "src/app/shutdown.hpp"

#include "src/host/states.hpp"
#include "src/vdrive/commands.hpp"
#include "src/vfs/commands.hpp"

namespace lumen {

void unmount_all_drives(const AppHandle& app) {
  if (auto cloud = app.state<VfsState>()) unmount_vfs_at_end(*cloud);
  if (auto passthrough = app.state<VdriveState>()) (void)unmount_vdrive(*passthrough);
}

}  // namespace lumen
