#pragma once

#include <filesystem>

#include "src/drivehost/file_system.hpp"

namespace lumen::drivehost {

// The kernel side of one drive. Requests are served one at a time on one thread, which is
// what the drives rely on: no two callbacks of a drive ever run at once.
struct FuseMount;

FuseMount* new_fuse_mount(FileSystem* fs);
void delete_fuse_mount(FuseMount* mount);
bool mount_fuse(FuseMount& mount, const std::filesystem::path& folder);
bool start_fuse_loop(FuseMount& mount);
void stop_fuse_loop(FuseMount& mount);
void unmount_fuse(FuseMount& mount);

}  // namespace lumen::drivehost
