#include "src/drivehost/fuse_session.hpp"

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <thread>

#include "src/drivehost/fuse_operations.hpp"

namespace lumen::drivehost {

struct FuseMount {
  struct fuse* session = nullptr;
  std::thread loop;
  bool mounted = false;
};

FuseMount* new_fuse_mount(FileSystem* fs) {
  char program[] = "lumenhold";
  char option_flag[] = "-o";
  char options[] = "fsname=Lumenhold,subtype=lumenhold";
  char* argv[] = {program, option_flag, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const fuse_operations& operations = drive_operations();
  struct fuse* session = fuse_new(&args, &operations, sizeof operations, fs);
  if (session == nullptr) return nullptr;
  auto* mount = new FuseMount;
  mount->session = session;
  return mount;
}

void delete_fuse_mount(FuseMount* mount) {
  if (mount == nullptr) return;
  unmount_fuse(*mount);
  stop_fuse_loop(*mount);
  fuse_destroy(mount->session);
  delete mount;
}

bool mount_fuse(FuseMount& mount, const std::filesystem::path& folder) {
  if (mount.mounted) return false;
  mount.mounted = fuse_mount(mount.session, folder.c_str()) == 0;
  return mount.mounted;
}

bool start_fuse_loop(FuseMount& mount) {
  if (!mount.mounted || mount.loop.joinable()) return false;
  mount.loop = std::thread([session = mount.session] { fuse_loop(session); });
  return true;
}

// The loop sits in a blocking read of the kernel channel; taking the mount away is what
// ends that read, so the exit flag alone would leave the thread waiting.
void stop_fuse_loop(FuseMount& mount) {
  if (!mount.loop.joinable()) return;
  fuse_exit(mount.session);
  unmount_fuse(mount);
  mount.loop.join();
}

void unmount_fuse(FuseMount& mount) {
  if (!mount.mounted) return;
  fuse_unmount(mount.session);
  mount.mounted = false;
}

}  // namespace lumen::drivehost
