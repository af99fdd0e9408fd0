#include "src/drivehost/serve_loop.hpp"

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "src/drivehost/kernel_request.hpp"
#include "src/drivehost/machine_load.hpp"

namespace lumen::drivehost {

namespace {

// An answer taking this long (its reply sent) came from the disk, not from memory: a lookup
// answered from memory takes 10–30 µs here, one whose inode is read from the disk 100 µs or
// more. At 200 µs git's index preload threads, looking up files from dropped caches, were
// served one at a time, slower than bindfs's one thread; at 20 µs answers from memory widened
// too, each widening a thread woken for nothing.
constexpr std::int64_t kLongAnswerNs = 50'000;

// One counted request in this many of each thread's looks at the channel for more waiting
// behind it (a system call), for the concurrency window.
constexpr int kSampleEvery = 8;

// A concurrency window fills within this time or starts again (see start_window): fio's four
// jobs fill one in a few milliseconds.
constexpr std::int64_t kConcurrencyWindowNs = 100'000'000;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Held: servers.lock.
void wake_one_apart(ServerThreads& servers) {
  if (servers.stopping || servers.sleeping_apart <= servers.turns_owed) return;
  ++servers.turns_owed;
  servers.woken.notify_one();
}

// Requests that may keep a drive answering locally busy for long: large reads and writes,
// syncs, and changes of size or space (a truncation frees a file's blocks). Unknown ones too.
bool may_take_long(const KernelRequest& request) {
  switch (request.opcode) {
    case FUSE_READ:
    case FUSE_WRITE: return request.data_bytes > kQuickDataBytes;
    case FUSE_FSYNC:
    case FUSE_FSYNCDIR:
    case FUSE_FALLOCATE:
    case FUSE_COPY_FILE_RANGE:
    case FUSE_SETATTR: return true;
    default: return request.opcode == 0;
  }
}

// Whether more requests wait in the kernel channel, not yet read.
bool requests_waiting(fuse_session* session) {
  pollfd channel{.fd = fuse_session_fd(session), .events = POLLIN, .revents = 0};
  return ::poll(&channel, 1, 0) > 0 && (channel.revents & POLLIN) != 0;
}

// Held: servers.lock. Threads sleeping apart that may now wait in the read are woken to it.
void set_idle_readers(ServerThreads& servers, int idle_readers) {
  servers.idle_readers = idle_readers;
  const int room = idle_readers - servers.reading - servers.turns_owed;
  const int waking = std::min(room, servers.sleeping_apart - servers.turns_owed);
  if (waking <= 0) return;
  servers.turns_owed += waking;
  servers.woken.notify_all();
}

// Requests a program waits for that a thread answers at once: those the concurrency window
// counts. A large read or a sync brings a thread of its own to the read (took_request), and
// the kernel's forgets, sent in bursts as it lets inodes go, have no caller waiting.
bool counts_as_in_flight(const KernelRequest& request, bool takes_long) {
  return !takes_long && request.opcode != FUSE_FORGET && request.opcode != FUSE_BATCH_FORGET &&
         request.opcode != FUSE_INTERRUPT;
}

// Held: servers.lock. The quiet count of a drive answering locally, in force at once unless
// the machine is busy.
void set_local_readers(ServerThreads& servers, int readers) {
  servers.local_readers = readers;
  if (!servers.machine_busy) set_idle_readers(servers, readers);
}

// Held: servers.lock.
void start_window(ServerThreads& servers, std::int64_t now) {
  servers.window_started = now;
  servers.window_in_flight = 0;
  servers.window_takes = 0;
}

// Held: servers.lock. On a drive answering locally: the counted requests under way as a sampled
// one is taken (those being served, this one, and one more if another waits in the channel
// behind it) go into the window, and a full window sets the count of threads in the read on a
// quiet machine. Only a request waiting behind one not yet answered shows requests under way
// at once: a program's next request often reaches the channel before the thread that answered
// the last is back in the read.
void count_in_flight(ServerThreads& servers, bool more_waiting) {
  const std::int64_t now = steady_ns();
  // A window that did not fill in its time began before a lull, when what was under way then
  // may have ended (fio's jobs before one program's reads): the count goes back to one until a
  // window says otherwise.
  if (now - servers.window_started > kConcurrencyWindowNs) {
    start_window(servers, now);
    set_local_readers(servers, kLocalIdleReaders);
  }
  servers.window_in_flight += 1 + servers.serving + (more_waiting ? 1 : 0);
  if (++servers.window_takes < kConcurrencyWindow) return;
  set_local_readers(servers, readers_for_concurrency(servers.window_in_flight, servers.window_takes, servers.limit));
  start_window(servers, now);
}

struct Counted {
  bool counted = false;       // see counts_as_in_flight
  bool sampled = false;       // one in kSampleEvery of this thread's counted requests
  bool more_waiting = false;  // sampled, and another request waits in the channel
};

Counted count_request(ServerThreads& servers, const KernelRequest& request, bool takes_long) {
  thread_local int counted_takes = 0;
  Counted counted{.counted = servers.local_answers && counts_as_in_flight(request, takes_long)};
  counted.sampled = counted.counted && ++counted_takes % kSampleEvery == 0;
  counted.more_waiting = counted.sampled && requests_waiting(servers.session);
  return counted;
}

// Held: servers.lock. On a drive answering locally, while a request that may take long is
// served, one more thread than the quiet count waits in the read: the next request of the
// large read or sync finds one there, and so does another program's request beside it. With
// the quiet count alone, a small request took the one thread left and the next request, of
// either, waited for a thread to come back or to be woken (200 small files read beside a
// large one took three times as long as with every thread in the read).
int readers_wanted(const ServerThreads& servers) {
  return servers.idle_readers + (servers.local_answers && servers.serving_long > 0 ? 1 : 0);
}

// A thread that took the last place in the read wakes one sleeping apart to it, so that the
// next request finds a thread at once. On a drive answering locally only a request that may
// take long does; a quick one taken while such a request is served leaves it to the watcher,
// should it be held up (see kLocalIdleReaders).
void took_request(ServerThreads& servers, bool takes_long, const Counted& counted) {
  const std::lock_guard held(servers.lock);
  if (counted.sampled) count_in_flight(servers, counted.more_waiting);
  if (counted.counted) ++servers.serving;
  if (takes_long) {
    ++servers.serving_long;
    servers.long_taken = true;
    if (servers.watcher_asleep) servers.watch.notify_one();
  }
  if (--servers.reading > 0) return;
  if (!servers.local_answers || takes_long) {
    wake_one_apart(servers);
  } else if (servers.serving_long > 0) {
    servers.alone_since = steady_ns();
  }
}

// Held: servers.lock. A quick request that took the last thread in the read while one that
// may take long is served, and is still served after kHeldUpNs, has one woken to the read.
void wake_if_held_up(ServerThreads& servers) {
  if (servers.reading > 0 || servers.alone_since == 0 || steady_ns() - servers.alone_since < kHeldUpNs) return;
  servers.alone_since = 0;
  wake_one_apart(servers);
}

// The watcher of a drive answering locally: while requests that may take long are served, it
// looks every kHeldUpNs for a quick request held up with no thread left in the read, and else
// sleeps until one is taken (it looks once more after the last, as they come one after
// another). Its own thread, so that no serving thread waits awake and no request waits for it.
void watch_quick_requests(ServerThreads& servers) {
  std::unique_lock held(servers.lock);
  while (!servers.stopping) {
    if (!servers.long_taken && servers.serving_long == 0) {
      servers.watcher_asleep = true;
      servers.watch.wait(held, [&] { return servers.long_taken || servers.stopping; });
      servers.watcher_asleep = false;
      continue;
    }
    servers.long_taken = false;
    servers.watch.wait_for(held, std::chrono::nanoseconds(kHeldUpNs));
    wake_if_held_up(servers);
  }
}

// A small read or write answered after kLongAnswerNs has mostly waited on its reply's wake-up
// of the program, not on the disk (a large one reads again beside the thread it woke anyway);
// programs reading at once (fio's jobs) are served wider by the requests under way
// (count_in_flight), where widening here woke a thread for every few requests.
bool may_widen(std::uint32_t opcode) { return opcode != FUSE_READ && opcode != FUSE_WRITE; }

// On a drive answering locally: a request asking little that still took long (its inode or
// pages came from the disk) with more waiting behind it, as when a program's threads look up
// many files whose inodes the kernel has let go, has this thread go back to the read with one
// more beside it, and each of them does the same, so such a burst is served as wide as it
// comes. True when this thread is to read again whatever the count in the read.
bool widened_for_waiting(ServerThreads& servers, bool widens, std::int64_t started) {
  if (!widens || steady_ns() - started < kLongAnswerNs) return false;
  if (!requests_waiting(servers.session)) return false;
  const std::lock_guard held(servers.lock);
  wake_one_apart(servers);
  return true;
}

// Once a second, by the thread that claims the look; outside the lock (it reads a file).
void look_at_machine_load(ServerThreads& servers) {
  const std::int64_t now = steady_ns();
  std::int64_t due = servers.next_load_look.load(std::memory_order_relaxed);
  if (now < due || !servers.next_load_look.compare_exchange_strong(due, now + 1'000'000'000)) return;
  const bool busy = machine_busy();
  const std::lock_guard held(servers.lock);
  servers.machine_busy = busy;
  set_idle_readers(servers, busy ? servers.limit : quiet_readers(servers));
}

// How a thread that has answered goes on.
enum class Back {
  stopping,
  asleep,       // into the kernel's read at once
  awake_first,  // alone there on a quiet machine: may look at the channel first (kAwakeWaitNs)
};

Back back_to_reading(ServerThreads& servers, bool whatever_the_count, bool counted, bool took_long) {
  look_at_machine_load(servers);
  std::unique_lock held(servers.lock);
  if (counted) --servers.serving;
  if (took_long) --servers.serving_long;
  if (!whatever_the_count && servers.reading >= readers_wanted(servers)) {
    ++servers.sleeping_apart;
    servers.woken.wait(held, [&] { return servers.turns_owed > 0 || servers.stopping; });
    --servers.sleeping_apart;
    if (servers.stopping) return Back::stopping;
    --servers.turns_owed;
  }
  ++servers.reading;
  servers.alone_since = 0;
  const bool alone_on_a_quiet_machine = servers.may_wait_awake && !servers.machine_busy && servers.reading == 1;
  return alone_on_a_quiet_machine ? Back::awake_first : Back::asleep;
}

// Looks at the channel until a request waits there or kAwakeWaitNs have passed since `since`.
void wait_awake_for_request(fuse_session* session, std::int64_t since) {
  while (!requests_waiting(session) && steady_ns() - since < kAwakeWaitNs) {
  }
}

// Held: servers.lock. Every thread waiting on the loop's state sees it stopping.
void note_stopping(ServerThreads& servers) {
  servers.stopping = true;
  servers.woken.notify_all();
  servers.opened.notify_all();
  servers.watch.notify_all();
}

void left_reading(ServerThreads& servers) {
  const std::lock_guard held(servers.lock);
  --servers.reading;
  // The session ended from outside (the drive was taken away): threads sleeping apart would
  // not see it.
  note_stopping(servers);
}

void note_connection_open(ServerThreads& servers) {
  const std::lock_guard held(servers.lock);
  servers.connection_open = true;
  servers.opened.notify_all();
}

void serve_known_request(fuse_session* session, const fuse_buf& request, KernelRequest about) {
  kernel_request() = std::move(about);
  fuse_session_process_buf(session, &request);
}

// Our own loop rather than libfuse's: it knows which kernel request each thread serves, and
// keeps the threads waiting in the kernel's read few (see ServerThreads).
void serve_requests(ServerThreads& servers) {
  fuse_buf request{};
  Back back = Back::asleep;
  bool came_quickly = false;  // this thread's last request came within kAwakeWaitNs
  while (fuse_session_exited(servers.session) == 0) {
    const std::int64_t waiting_since = steady_ns();
    if (back == Back::awake_first && came_quickly) wait_awake_for_request(servers.session, waiting_since);
    const int received = fuse_session_receive_buf(servers.session, &request);
    came_quickly = steady_ns() - waiting_since < kAwakeWaitNs;
    if (received == -EINTR) continue;
    if (received <= 0) break;
    KernelRequest about = kernel_request_of(request);
    const bool takes_long = may_take_long(about);
    const bool widens = servers.local_answers && may_widen(about.opcode);
    const Counted counted = count_request(servers, about, takes_long);
    took_request(servers, takes_long, counted);
    // Large reads and writes come one after another (a copy, dd): the thread that served one
    // reads again beside the one it woke, so the next finds a second thread in the read too,
    // and neither is woken for it. After the first quick answer the count goes down again.
    const bool stays_reading = servers.local_answers && takes_long;
    const std::int64_t started = steady_ns();
    const bool opens_connection = about.opcode == FUSE_INIT;
    serve_known_request(servers.session, request, std::move(about));
    if (opens_connection) note_connection_open(servers);
    const bool whatever_the_count = widened_for_waiting(servers, widens, started) || stays_reading;
    back = back_to_reading(servers, whatever_the_count, counted.counted, takes_long);
    if (back == Back::stopping) {
      std::free(request.mem);
      return;
    }
  }
  left_reading(servers);
  std::free(request.mem);
}

}  // namespace

int readers_for_concurrency(int in_flight_sum, int takes, int limit) {
  if (takes <= 0 || 2 * in_flight_sum < 3 * takes) return 1;
  const int mean_rounded_up = (in_flight_sum + takes - 1) / takes;
  return std::clamp(mean_rounded_up + 1, 1, std::max(limit, 1));
}

void serve_request(fuse_session* session, const fuse_buf& request) {
  serve_known_request(session, request, kernel_request_of(request));
}

void start_serving(ServerThreads& servers, fuse_session* session, int limit, bool local_answers) {
  const std::lock_guard held(servers.lock);
  servers.session = session;
  servers.limit = limit;
  servers.turns_owed = 0;
  servers.stopping = false;
  servers.connection_open = false;
  servers.local_answers = local_answers;
  servers.may_wait_awake = local_answers && std::thread::hardware_concurrency() > 1;
  servers.machine_busy = false;
  servers.serving = 0;
  servers.serving_long = 0;
  servers.watcher_asleep = false;
  servers.long_taken = false;
  servers.alone_since = 0;
  servers.local_readers = kLocalIdleReaders;
  servers.window_started = 0;
  servers.window_in_flight = 0;
  servers.window_takes = 0;
  servers.idle_readers = quiet_readers(servers);
  servers.reading = limit;
  for (int i = 0; i < limit; ++i) servers.threads.emplace_back([&servers] { serve_requests(servers); });
  if (local_answers) servers.watcher = std::thread([&servers] { watch_quick_requests(servers); });
}

void wait_until_connection_open(ServerThreads& servers) {
  std::unique_lock held(servers.lock);
  servers.opened.wait(held, [&] { return servers.connection_open || servers.stopping; });
}

std::vector<std::thread> tell_threads_to_stop(ServerThreads& servers) {
  {
    const std::lock_guard held(servers.lock);
    note_stopping(servers);
  }
  // The watcher never waits on the kernel: it ends as soon as it has the lock.
  if (servers.watcher.joinable()) servers.watcher.join();
  const std::lock_guard held(servers.lock);
  return std::exchange(servers.threads, {});
}

}  // namespace lumen::drivehost
