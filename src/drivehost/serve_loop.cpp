#include "src/drivehost/serve_loop.hpp"

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstdlib>

#include "src/drivehost/kernel_request.hpp"

namespace lumen::drivehost {
namespace {

void serve_requests(ServePool& pool);

void add_thread(ServePool& pool) { pool.threads.emplace_back([&pool] { serve_requests(pool); }); }

// Our own loop rather than libfuse's: it knows which kernel request each thread serves.
void serve_requests(ServePool& pool) {
  fuse_buf request{};
  while (fuse_session_exited(pool.session) == 0) {
    {
      const std::lock_guard lock(pool.mutex);
      ++pool.waiting;
    }
    const int received = fuse_session_receive_buf(pool.session, &request);
    {
      const std::lock_guard lock(pool.mutex);
      --pool.waiting;
      const bool none_left_waiting = received > 0 && pool.waiting == 0;
      if (none_left_waiting && !pool.stopping && static_cast<int>(pool.threads.size()) < pool.most_threads) {
        add_thread(pool);
      }
    }
    if (received == -EINTR) continue;
    if (received <= 0 || fuse_session_exited(pool.session) != 0) break;
    serve_request(pool.session, request);
  }
  std::free(request.mem);
}

}  // namespace

void serve_request(fuse_session* session, const fuse_buf& request) {
  kernel_request() = kernel_request_of(request);
  fuse_session_process_buf(session, &request);
}

void start_serving(ServePool& pool, fuse_session* session, int most_threads) {
  const std::lock_guard lock(pool.mutex);
  pool.session = session;
  pool.most_threads = most_threads;
  pool.stopping = false;
  pool.waiting = 0;
  add_thread(pool);
}

std::vector<std::thread> stop_adding_threads(ServePool& pool) {
  const std::lock_guard lock(pool.mutex);
  pool.stopping = true;
  return std::move(pool.threads);
}

}  // namespace lumen::drivehost
