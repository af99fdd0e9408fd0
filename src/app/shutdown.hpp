#pragma once

#include "src/shell/app_handle.hpp"

namespace lumen {

// The program's last work before it ends in order (Quit, Ctrl+Q, a close with no tray host,
// SIGTERM or SIGINT, a restart after an update): every mounted drive is unmounted, the cloud
// drive with its final write-back, so no dead mount is left behind. Waits for an unmount under
// way, and for a mount unless it is still reading the cloud drive's files (see
// unmount_vfs_at_end); a state whose lock is poisoned is left to the system.
void unmount_all_drives(const AppHandle& app);

}  // namespace lumen
