#pragma once

struct fuse_buf;
struct fuse_session;

namespace lumen::drivehost {

// Threads serving a drive with VolumeParams::ParallelRequests; a drive without it has one.
// Each thread waits in the kernel's read for a request of its own and serves it, as libfuse's
// several-thread loop does: a request goes to a thread at once, whatever the others are doing,
// and a thread with nothing to do sleeps in the kernel (no processor time while it waits).
inline constexpr int kParallelThreads = 10;

// Has libfuse answer one request read from the kernel, on this thread, with the request
// recorded as this thread's (kernel_request.hpp) while it is served.
void serve_request(fuse_session* session, const fuse_buf& request);

// Serves requests until the session ends; run on each of the drive's threads.
void serve_requests(fuse_session* session);

}  // namespace lumen::drivehost
