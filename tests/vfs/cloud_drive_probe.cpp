// Mounts the cloud drive over the storage service and serves it until the process is killed,
// so that a test can end a real drive process the hard way: no unmount, no write-back.
// Arguments: API base, token, cache folder, mount point. Prints "mounted" once it serves.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "src/vfs/api_remote_store.hpp"
#include "src/vfs/cloud_mount.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  auto token = std::make_shared<lumen::Locked<std::string>>(argv[2]);
  auto mounted =
      lumen::mount_cloud_drive(std::make_unique<lumen::ApiRemoteStore>(argv[1], token), argv[3], argv[4], 0, 0);
  if (!mounted) {
    std::fprintf(stderr, "%s\n", mounted.error().c_str());
    return 1;
  }
  std::puts("mounted");
  std::fflush(stdout);
  for (;;) ::pause();
}
