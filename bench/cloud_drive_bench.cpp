// Our side of the cloud drive benchmark: mounts the cloud drive of the stand-in's account (the
// token in LUMEN_BENCH_TOKEN) on a folder with its cache in another, says "mounted" on stdout,
// and keeps it mounted until SIGTERM or SIGINT, then takes it off.
#include <cstdio>
#include <cstdlib>

#include "bench/stop_signals.hpp"
#include "src/vfs/api_remote_store.hpp"
#include "src/vfs/cloud_mount.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <api base> <cache folder> <mount folder>\n", argv[0]);
    return 2;
  }
  const sigset_t stop = block_stop_signals();

  const char* token = std::getenv("LUMEN_BENCH_TOKEN");
  auto token_state = std::make_shared<lumen::Locked<std::string>>(token != nullptr ? token : "");
  auto host = lumen::mount_cloud_drive(std::make_unique<lumen::ApiRemoteStore>(argv[1], token_state), argv[2],
                                       argv[3], 0, 0);
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().c_str());
    return 1;
  }
  std::printf("mounted\n");
  std::fflush(stdout);
  wait_for_stop(stop);
  lumen::unmount_cloud_drive(std::move(*host));
  return 0;
}
