#pragma once

#include <mutex>
#include <thread>
#include <vector>

struct fuse_buf;
struct fuse_session;

namespace lumen::drivehost {

// The most threads serving a drive with VolumeParams::ParallelRequests; a drive without it has
// one. Each thread waits in the kernel's read for a request of its own and serves it, as
// libfuse's several-thread loop does: a request goes to a thread at once, whatever the others
// are doing, and a thread with nothing to do sleeps in the kernel (no processor time while it
// waits). A thread is added only when a request finds no other thread waiting, so a program
// that sends one request after another finds one or two threads taking turns, each woken on the
// processor it last ran on, rather than every thread in turn, each long asleep.
inline constexpr int kParallelThreads = 10;

struct ServePool {
  fuse_session* session = nullptr;
  int most_threads = 1;
  // Guards the three below; never held while a request is read or served.
  std::mutex mutex;
  std::vector<std::thread> threads;
  int waiting = 0;        // threads in the kernel's read, or on their way to it
  bool stopping = false;  // no thread is added once set
};

// Has libfuse answer one request read from the kernel, on this thread, with the request
// recorded as this thread's (kernel_request.hpp) while it is served.
void serve_request(fuse_session* session, const fuse_buf& request);

// Starts the pool's first thread; the others start as requests need them.
void start_serving(ServePool& pool, fuse_session* session, int most_threads);

// The pool's threads, after which no thread is added: the caller wakes each one from the
// kernel's read (the session has ended), then joins them.
std::vector<std::thread> stop_adding_threads(ServePool& pool);

}  // namespace lumen::drivehost
