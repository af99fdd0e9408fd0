#include "src/drivehost/fuse_session.hpp"

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <sys/statfs.h>

#include <string>
#include <thread>
#include <vector>

#include "src/drivehost/fuse_operations.hpp"
#include "src/drivehost/mount_point.hpp"
#include "src/drivehost/serve_loop.hpp"

namespace lumen::drivehost {

struct FuseMount {
  struct fuse* session = nullptr;
  FileSystem* fs = nullptr;
  std::filesystem::path folder;
  ServerThreads servers;  // the loop's threads (serve_loop.hpp)
  bool mounted = false;
};

FuseMount* new_fuse_mount(FileSystem* fs) {
  char program[] = "lumenhold";
  char option_flag[] = "-o";
  std::string options = "fsname=Lumenhold,subtype=lumenhold,max_read=" + std::to_string(kMaxReadBytes);
  char* argv[] = {program, option_flag, options.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const fuse_operations& operations = drive_operations();
  struct fuse* session = fuse_new(&args, &operations, sizeof operations, fs);
  // Parsing grows the argument list on the heap; the session keeps copies of what it needs.
  fuse_opt_free_args(&args);
  if (session == nullptr) return nullptr;
  auto* mount = new FuseMount;
  mount->session = session;
  mount->fs = fs;
  return mount;
}

void delete_fuse_mount(FuseMount* mount) {
  if (mount == nullptr) return;
  stop_fuse_loop(*mount);
  unmount_fuse(*mount);
  close_abandoned_files(*mount->fs);
  fuse_destroy(mount->session);
  delete mount;
}

bool mount_fuse(FuseMount& mount, const std::filesystem::path& folder) {
  if (mount.mounted) return false;
  mount.mounted = fuse_mount(mount.session, folder.c_str()) == 0;
  if (mount.mounted) mount.folder = folder;
  return mount.mounted;
}

// The threads are started and taken for joining only by the drive's owner, the caller here.
bool loop_running(const FuseMount& mount) { return !mount.servers.threads.empty(); }

int thread_count(const VolumeParams& params) { return params.ParallelRequests ? kParallelThreads : 1; }

bool start_fuse_loop(FuseMount& mount) {
  if (!mount.mounted || loop_running(mount)) return false;
  const VolumeParams& params = mount.fs->volume_params;
  start_serving(mount.servers, fuse_get_session(mount.session), thread_count(params), params.LocalAnswers);
  return true;
}

// The loop's threads sit in blocking reads of the kernel channel or sleep apart (see
// serve_loop.hpp); those sleeping apart end when told. Taking the mount away does not end a
// read while any file on the drive is open (the kernel keeps the connection for them), so
// requests of our own, each sent from a thread of its own, wake the threads in the read, each
// then seeing the exit flag and ending; the threads still serving a request end after it (a
// drive's requests to the network are bounded in time for this). The unmount then ends the
// connection: the wake requests left unanswered, and every request of the files still open,
// fail with ENOTCONN.
void stop_fuse_loop(FuseMount& mount) {
  if (!loop_running(mount)) return;
  // A thread that read the kernel's first request after the exit flag would drop it, and the
  // connection would never open for the wake requests below.
  wait_until_connection_open(mount.servers);
  fuse_exit(mount.session);
  // One request for each thread that may sit in the kernel's read, each from a thread of its
  // own: a loop thread reading one after the exit flag is set ends without answering it.
  std::vector<std::thread> servers = tell_threads_to_stop(mount.servers);
  std::vector<std::thread> wakes;
  if (mount.mounted) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
      wakes.emplace_back([folder = mount.folder] {
        struct statfs ignored {};
        ::statfs(folder.c_str(), &ignored);
      });
    }
  }
  for (std::thread& server : servers) server.join();
  fuse_session_reset(fuse_get_session(mount.session));
  unmount_fuse(mount);
  for (std::thread& wake : wakes) wake.join();
}

void unmount_fuse(FuseMount& mount) {
  if (!mount.mounted) return;
  fuse_unmount(mount.session);
  mount.mounted = false;
  remove_letter_folder(mount.folder);
}

}  // namespace lumen::drivehost
