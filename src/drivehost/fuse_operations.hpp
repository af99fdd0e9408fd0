#pragma once

struct fuse_operations;

namespace lumen::drivehost {

struct FileSystem;

// The largest read request the kernel sends, given both as a mount option and at init. A
// reply spliced from a file passes through a pipe that must hold it and its header, and a pipe
// grows past /proc/sys/fs/pipe-max-size (1 MiB by default) only with CAP_SYS_RESOURCE: half
// of that lets a 1 MiB read(2) travel as two spliced requests for any user.
inline constexpr unsigned kMaxReadBytes = 512 * 1024;

// The one operations table that carries every kernel request onto a drive's callbacks.
const fuse_operations& drive_operations();

// Closes, as their release would have, the files whose release never came because the
// kernel's connection ended first. Only once the request threads have ended.
void close_abandoned_files(FileSystem& fs);

}  // namespace lumen::drivehost
