#pragma once

struct fuse_operations;

namespace lumen::drivehost {

struct FileSystem;

// The one operations table that carries every kernel request onto a drive's callbacks.
const fuse_operations& drive_operations();

// Closes, as their release would have, the files whose release never came because the
// kernel's connection ended first. Only once the request thread has ended.
void close_abandoned_files(FileSystem& fs);

}  // namespace lumen::drivehost
