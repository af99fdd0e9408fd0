#pragma once

struct fuse_operations;

namespace lumen::drivehost {

// The one operations table that carries every kernel request onto a drive's callbacks.
const fuse_operations& drive_operations();

}  // namespace lumen::drivehost
