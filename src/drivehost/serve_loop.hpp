#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

struct fuse_session;

namespace lumen::drivehost {

// Threads serving a drive that does not serve every request at once
// (VolumeParams::ParallelRequests): one thread, or kLookupThreads with
// VolumeParams::ConcurrentLookups. One thread at a time has the turn to read the next request
// from the kernel: a caller that sends requests one after another (a stat of each name, a
// sequential read) then finds the same thread, still awake, answering all of them, where
// threads that all wait in the kernel would take turns, each woken from sleep.
inline constexpr int kLookupThreads = 8;

struct ServeLoop {
  bool shared_lookups = false;
  // Guards reader_busy and stopping; held only to hand the turn on, never while a request is
  // read or served.
  std::mutex turn_mutex;
  std::condition_variable turn_free;
  bool reader_busy = false;
  bool stopping = false;
  // Taken shared by a request that only reads names and attributes (with shared_lookups), and
  // exclusive by every other, so changes, reads and writes still go one at a time, and no
  // lookup sees a change half made.
  std::shared_mutex order;
};

// Serves requests until the session ends; run on each of the loop's threads.
void serve_requests(ServeLoop& loop, fuse_session* session);

}  // namespace lumen::drivehost
