#include "src/drivehost/serve_loop.hpp"

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstdlib>

#include "src/drivehost/kernel_request.hpp"

namespace lumen::drivehost {

void serve_request(fuse_session* session, const fuse_buf& request) {
  kernel_request() = kernel_request_of(request);
  fuse_session_process_buf(session, &request);
}

// Our own loop rather than libfuse's: it knows which kernel request each thread serves.
void serve_requests(fuse_session* session) {
  fuse_buf request{};
  while (fuse_session_exited(session) == 0) {
    const int received = fuse_session_receive_buf(session, &request);
    if (received == -EINTR) continue;
    if (received <= 0) break;
    serve_request(session, request);
  }
  std::free(request.mem);
}

}  // namespace lumen::drivehost
