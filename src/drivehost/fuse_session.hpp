#pragma once

#include <filesystem>

#include "src/drivehost/file_system.hpp"

namespace lumen::drivehost {

// The kernel side of one drive. Requests are served on several threads at once for a drive
// that asks for it (VolumeParams::ParallelRequests) and guards what its callbacks share, else on
// one thread, one at a time (see serve_loop.hpp); the kernel sends no request on an open file
// after its release, nor a release while a request on it is under way.
struct FuseMount;

FuseMount* new_fuse_mount(FileSystem* fs);
void delete_fuse_mount(FuseMount* mount);
bool mount_fuse(FuseMount& mount, const std::filesystem::path& folder);
bool start_fuse_loop(FuseMount& mount);
// Returns promptly also while files on the drive are open, and unmounts the drive with it:
// the kernel's connection ends, so those files' releases never arrive (their records are
// closed when the mount is deleted).
void stop_fuse_loop(FuseMount& mount);
void unmount_fuse(FuseMount& mount);

}  // namespace lumen::drivehost
