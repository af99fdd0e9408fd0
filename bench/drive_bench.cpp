// Our side of the drive benchmark: mounts the pass-through drive of a backing folder on a
// folder, says "mounted" on stdout, and keeps it mounted until SIGTERM or SIGINT, then takes it
// off. The script does the reads, writes and stats with ordinary tools on both folders.
#include <signal.h>

#include <cstdio>

#include "src/vdrive/passthrough_mount.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <backing folder> <mount folder>\n", argv[0]);
    return 2;
  }
  // Blocked before the drive's thread starts, so the signal reaches sigwait and nothing else.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto host = lumen::vdrive::mount_passthrough_drive(argv[1], argv[2], 0, 0);
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().c_str());
    return 1;
  }
  std::printf("mounted\n");
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  lumen::vdrive::unmount_passthrough_drive(std::move(*host));
  return 0;
}
