#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

struct fuse_session;

namespace lumen::drivehost {

// Threads serving a drive: kParallelThreads with VolumeParams::ParallelRequests, each reading
// the kernel's requests itself; otherwise one thread, or kLookupThreads with
// VolumeParams::ConcurrentLookups, taking turns to read. One thread at a time has the turn to read the next request
// from the kernel: a caller that sends requests one after another (a stat of each name, a
// sequential read) then finds the same thread, still awake, answering all of them, where
// threads that all wait in the kernel would take turns, each woken from sleep.
inline constexpr int kLookupThreads = 8;
// Threads serving a drive with VolumeParams::ParallelRequests, each request beside the others.
inline constexpr int kParallelThreads = 10;

struct ServeLoop {
  bool shared_lookups = false;
  // Every request is served beside the others, with no order between them and no turns.
  bool all_at_once = false;
  // Whether a thread has the turn. A thread that has just served waits for the turn awake for a
  // moment (counted in awake_waiters) before it sleeps on turn_free; the thread handing the
  // turn on wakes a sleeper only when none waits awake.
  std::atomic<bool> reader_busy{false};
  std::atomic<int> awake_waiters{0};
  std::atomic<bool> stopping{false};
  // Held by a thread from its last look at reader_busy until it sleeps on turn_free, and by the
  // thread handing the turn on before it wakes one, so no turn handed on goes unseen. Never
  // held while a request is read or served.
  std::mutex turn_mutex;
  std::condition_variable turn_free;
  // Taken shared by a request that only reads names and attributes (with shared_lookups), and
  // exclusive by every other, so changes, reads and writes still go one at a time, and no
  // lookup sees a change half made.
  std::shared_mutex order;
};

// Serves requests until the session ends; run on each of the loop's threads.
void serve_requests(ServeLoop& loop, fuse_session* session);

}  // namespace lumen::drivehost
