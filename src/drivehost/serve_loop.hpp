#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct fuse_buf;
struct fuse_session;

namespace lumen::drivehost {

// Threads serving a drive with VolumeParams::ParallelRequests; a drive without it has one.
inline constexpr int kParallelThreads = 10;

// Threads left waiting in the kernel's read when nothing else is asked, on a quiet machine:
// with two, a program sending one request after another is served by the same two threads in
// turn, warm in the processor's caches (the kernel wakes its readers first come, first served,
// so ten threads waiting there took each a tenth of the requests, cold, and often on another
// processor), while a second request sent meanwhile still finds a thread at once. On a busy
// machine (see machine_busy) every thread waits in the read: a thread
// that has just answered is then often still waiting for a processor before it reads again, and
// a request is served sooner by a thread asleep in the read, which the scheduler runs at once
// the more readily the less processor time it has had.
inline constexpr int kIdleReaders = 2;

// On a drive answering from local data alone (VolumeParams::LocalAnswers) one thread waits in
// the read. It answers a request asking little itself, and wakes no thread sleeping apart to
// the read for it. A request that may take long (see may_take_long) taking the last thread
// there wakes one at once, and while one is served one more thread waits in the read; the
// thread that served it reads again beside it, as such requests come one after another. A
// quick request that takes the last thread meanwhile has one woken only once it has been
// served kHeldUpNs (see watch_quick_requests). A lookup or the like that took long after all
// (its inode came from the disk) with more waiting behind it also has one more thread read
// beside this one. So one program's lookups, opens and small reads go to the same thread on a
// processor still awake, beside a large read too: two threads in turn each found their
// processor gone to sleep (a third longer for each request on a virtual machine), and a thread
// woken for each request cost more than the request. A large read or a sync still holds up
// nothing, nor does a small request held up beside one.
//
// Programs keeping several small requests under way at once (fio's jobs) kept that one thread
// busy all the time with requests waiting behind it. So the count in the read follows the
// requests under way, seen at kConcurrencyWindow sampled requests (about one in eight) and
// averaged (see readers_for_concurrency): fio's four jobs then find four or five threads in
// the read, sleeping there between requests, where a thread woken apart for every few requests
// cost more than it gained. One program's requests one after another keep it at one.
inline constexpr int kLocalIdleReaders = 1;
inline constexpr int kConcurrencyWindow = 32;

// On a drive answering locally, on a quiet machine with more than one processor, the one thread
// left in the read looks at the channel awake for up to this long before it sleeps there, as long
// as its last request came within that time: a program sending one quick request after another
// (fio's single job, 4 KiB reads from memory) then finds it at once, where a thread asleep in the
// read first waits for its processor to wake (about a fifth of each such request's time on a
// virtual machine whose idle processors halt). A thread whose last request was longer in coming
// sleeps at once, so a drive left alone spends one such look after its last request at most; on
// a busy machine none waits awake, as the processor it would take is a program's.
inline constexpr std::int64_t kAwakeWaitNs = 50'000;

// Reads and writes of up to this many bytes ask little: a few pages from the disk at most.
inline constexpr std::uint32_t kQuickDataBytes = 128 * 1024;

// A quick request still served after this long, with no thread left in the read while a
// request that may take long is served, is held up (by the disk, behind the large one's reads):
// a thread is woken to the read for the requests behind it. Many times what a request answered
// from memory takes (10–50 µs), and what a small read from the disk beside a large one took
// here (0.1–0.6 ms); little beside a person's wait.
inline constexpr std::int64_t kHeldUpNs = 500'000;

// The threads serving one drive, `limit` of them. Each waits in the kernel's read for a request
// of its own and serves it, so a request goes to a thread at once whatever the others are
// doing, and a thread with nothing to do sleeps (no processor time while it waits, but see
// kAwakeWaitNs). A thread that has answered goes back to the read when fewer than
// `idle_readers` are there, and else sleeps apart until a request takes the last thread waiting
// in the read (on a drive answering locally, see kLocalIdleReaders).
struct ServerThreads {
  fuse_session* session = nullptr;
  int limit = 1;
  // Started and taken for joining only by the drive's owner (fuse_session.cpp).
  std::vector<std::thread> threads;
  // On a drive answering locally, the thread that wakes one to the read for a quick request
  // held up (see watch_quick_requests); joined as the threads are told to stop.
  std::thread watcher;
  // Guards everything below; held only between reads and requests, never across either.
  std::mutex lock;
  std::condition_variable woken;   // a thread sleeping apart is owed a turn in the read, or stopping
  std::condition_variable opened;  // the connection opened, or the loop is stopping
  bool connection_open = false;    // the kernel's first request (INIT) has been answered
  int reading = 0;                // threads in, or on their way to, the kernel's read
  int turns_owed = 0;             // wake-ups given to threads sleeping apart, not yet taken
  int sleeping_apart = 0;
  bool stopping = false;
  bool local_answers = false;       // VolumeParams::LocalAnswers
  bool may_wait_awake = false;      // local_answers, on more than one processor (kAwakeWaitNs)
  int idle_readers = kIdleReaders;  // as quiet_readers, or `limit` while the machine is busy
  bool machine_busy = false;        // as machine_busy() at the last look
  int serving = 0;                  // requests the window counts, taken and not yet answered
  int serving_long = 0;             // requests that may take long, taken and not yet answered
  // The watcher's: it sleeps (watcher_asleep) until a request that may take long is taken, and
  // is woken for one then only, not while it looks every kHeldUpNs (a large read's requests come
  // every few hundred µs). alone_since: when a quick request took the last thread in the read
  // (steady clock, ns), or 0.
  std::condition_variable watch;  // a request that may take long was taken, or stopping
  bool watcher_asleep = false;
  bool long_taken = false;  // since the watcher last looked
  std::int64_t alone_since = 0;
  // On a drive answering locally: the quiet count the requests under way last asked for, and
  // the window being summed for the next (requests under way at each take, and the takes).
  int local_readers = kLocalIdleReaders;
  std::int64_t window_started = 0;  // steady clock, ns
  int window_in_flight = 0;
  int window_takes = 0;
  // When the machine's load is looked at next (steady clock, ns); once a second.
  std::atomic<std::int64_t> next_load_look = 0;
};

// Held: servers.lock. The threads left in the kernel's read on a quiet machine: kIdleReaders,
// or on a drive answering locally as many as its requests under way ask for.
inline int quiet_readers(const ServerThreads& servers) {
  return servers.local_answers ? servers.local_readers : kIdleReaders;
}

// The threads to leave in the read for requests under way `in_flight_sum` in all at `takes`
// takes: one while they come one at a time (a mean under 1.5: now and then another program's
// request beside them keeps one), else one more than their mean rounded up, so that the next
// request finds a thread in the read; at most `limit`.
int readers_for_concurrency(int in_flight_sum, int takes, int limit);

// Has libfuse answer one request read from the kernel, on this thread, with the request
// recorded as this thread's (kernel_request.hpp) while it is served.
void serve_request(fuse_session* session, const fuse_buf& request);

// Starts the threads; they serve the session's requests until it ends.
void start_serving(ServerThreads& servers, fuse_session* session, int limit, bool local_answers);

// Returns once the kernel's first request, which opens the connection, has been answered, or
// the loop has stopped. Before that a drive's requests wait in the kernel for it, so the
// requests a stop sends to wake the threads in the kernel's read would never reach them, and
// libfuse drops a request a thread reads after the exit flag is set, also that first one.
void wait_until_connection_open(ServerThreads& servers);

// Ends the threads sleeping apart and hands over every thread, to be joined once those in the
// kernel's read are woken. The session's exit flag is set before.
std::vector<std::thread> tell_threads_to_stop(ServerThreads& servers);

}  // namespace lumen::drivehost
