#include "src/drivehost/serve_loop.hpp"

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "src/drivehost/kernel_request.hpp"

namespace lumen::drivehost {
namespace {

using Clock = std::chrono::steady_clock;

// A caller that waits for each answer sends its next request a few microseconds after the
// reply. A thread that slept in the kernel's read meanwhile costs that caller a wake-up, about
// 100 µs on a virtual machine whose idle processors halt; polling this long first costs at
// most this much processor time per burst of requests, and nothing while the drive is idle.
constexpr auto kWakefulWait = std::chrono::microseconds(50);

bool request_waiting(int fd) {
  pollfd channel{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&channel, 1, 0) > 0;
}

// Looks until `ready` holds or the wakeful wait is over; says whether it holds.
template <typename Ready>
bool poll_awake(Ready ready) {
  const auto until = Clock::now() + kWakefulWait;
  while (!ready()) {
    if (Clock::now() >= until) return ready();
  }
  return true;
}

bool only_reads_names(std::uint32_t opcode) {
  switch (opcode) {
    case FUSE_LOOKUP:
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_GETATTR:
    case FUSE_STATFS:
    case FUSE_OPENDIR:
    case FUSE_READDIR:
    case FUSE_READDIRPLUS:
    case FUSE_RELEASEDIR:
    case FUSE_GETXATTR:
    case FUSE_LISTXATTR: return true;
    default: return false;
  }
}

bool ends_at_once(std::uint32_t opcode) { return opcode == FUSE_FORGET || opcode == FUSE_BATCH_FORGET; }

// Looks before it claims, so threads waiting awake do not take the flag's cache line from
// one another while the turn is busy.
bool claim_turn(ServeLoop& loop) {
  bool busy = false;
  return !loop.reader_busy.load(std::memory_order_relaxed) && loop.reader_busy.compare_exchange_strong(busy, true);
}

bool turn_or_stop(ServeLoop& loop) { return loop.stopping.load() || claim_turn(loop); }

// A thread that has just served is the likeliest to be asked next: it looks for the turn awake
// first, and sleeps only when the turn stays busy that long. The awake count drops only after
// its last look, so a thread handing the turn on meanwhile either sees it counted (and this
// thread finds the turn free under the mutex below) or wakes a sleeper.
bool take_turn(ServeLoop& loop) {
  loop.awake_waiters.fetch_add(1);
  const bool found = poll_awake([&] { return turn_or_stop(loop); });
  loop.awake_waiters.fetch_sub(1);
  if (!found) {
    std::unique_lock lock(loop.turn_mutex);
    loop.turn_free.wait(lock, [&] { return turn_or_stop(loop); });
  }
  return !loop.stopping.load();
}

void pass_turn(ServeLoop& loop) {
  loop.reader_busy.store(false);
  if (loop.awake_waiters.load() > 0) return;
  { const std::lock_guard lock(loop.turn_mutex); }
  loop.turn_free.notify_one();
}

void stop_all(ServeLoop& loop) {
  loop.stopping.store(true);
  { const std::lock_guard lock(loop.turn_mutex); }
  loop.turn_free.notify_all();
}

void serve(ServeLoop& loop, fuse_session* session, const fuse_buf& request, bool shared) {
  if (shared) {
    const std::shared_lock lock(loop.order);
    fuse_session_process_buf(session, &request);
  } else {
    const std::unique_lock lock(loop.order);
    fuse_session_process_buf(session, &request);
  }
}

// Every thread waits in the kernel's read, as libfuse's own several-thread loop does: each
// request goes to a thread of its own at once, whatever the others are doing.
void serve_each_at_once(fuse_session* session) {
  fuse_buf request{};
  while (fuse_session_exited(session) == 0) {
    const int received = fuse_session_receive_buf(session, &request);
    if (received == -EINTR) continue;
    if (received <= 0) break;
    kernel_request() = kernel_request_of(request);
    fuse_session_process_buf(session, &request);
  }
  std::free(request.mem);
}

}  // namespace

void serve_requests(ServeLoop& loop, fuse_session* session) {
  if (loop.all_at_once) {
    serve_each_at_once(session);
    return;
  }
  const int fd = fuse_session_fd(session);
  fuse_buf request{};
  bool has_turn = false;
  while (has_turn || (has_turn = take_turn(loop))) {
    if (fuse_session_exited(session) != 0) break;
    poll_awake([fd] { return request_waiting(fd); });
    const int received = fuse_session_receive_buf(session, &request);
    if (received == -EINTR) continue;
    if (received <= 0) break;
    kernel_request() = kernel_request_of(request);
    const std::uint32_t opcode = kernel_request().opcode;
    const bool shared = loop.shared_lookups && only_reads_names(opcode);
    // With more requests already waiting, another thread reads them while this one serves;
    // otherwise this thread keeps the turn and reads the next request itself. A forget, which
    // the kernel sends beside its other requests (after each removal), is over at once, and
    // handing the turn on for it would cost more than it saves.
    if (shared && !ends_at_once(opcode) && request_waiting(fd)) {
      pass_turn(loop);
      has_turn = false;
    }
    serve(loop, session, request, shared);
  }
  // The thread that leaves holds the turn, or found the loop stopping: the others leave too.
  stop_all(loop);
  std::free(request.mem);
}

}  // namespace lumen::drivehost
