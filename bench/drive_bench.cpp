// Our side of the drive benchmark: mounts the pass-through drive of a backing folder on a
// folder, says "mounted" on stdout, and keeps it mounted until SIGTERM or SIGINT, then takes it
// off. The script does the reads, writes and stats with ordinary tools on both folders.
#include <cstdio>

#include "bench/stop_signals.hpp"
#include "src/vdrive/passthrough_mount.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <backing folder> <mount folder>\n", argv[0]);
    return 2;
  }
  const sigset_t stop = block_stop_signals();

  auto host = lumen::vdrive::mount_passthrough_drive(argv[1], argv[2], 0, 0);
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().c_str());
    return 1;
  }
  std::printf("mounted\n");
  std::fflush(stdout);
  wait_for_stop(stop);
  lumen::vdrive::unmount_passthrough_drive(std::move(*host));
  return 0;
}
