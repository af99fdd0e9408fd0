#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumen {

// A queue served by threads. The task pool has a fixed number; the blocking pool starts a
// new thread whenever work arrives and no thread is idle, up to its limit.
class WorkerPool {
 public:
  WorkerPool(std::size_t min_threads, std::size_t max_threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs the queued work to the end, then joins every thread.
  ~WorkerPool();

  void submit(std::function<void()> work);

 private:
  void serve();

  std::mutex mutex_;  // guards queue_, idle_, stopping_ and threads_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

// The async runtime: tasks on a small worker pool, blocking work on a growing blocking pool.
// A task that waits for blocking work hands it a continuation instead of holding a worker.
class Runtime {
 public:
  explicit Runtime(std::size_t workers = default_workers(), std::size_t max_blocking = 512);

  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool, then `then` on the task pool with what it produced:
  // its value, or the runtime's description of the failed job when it threw.
  template <class R>
  void spawn_blocking(std::function<R()> work, std::function<void(std::expected<R, std::string>)> then);

  static std::size_t default_workers();

 private:
  std::string next_failure_text();

  std::mutex counter_mutex_;  // guards next_task_
  unsigned long next_task_ = 1;
  // Declared last so they are destroyed first, while the members they use still exist;
  // the blocking pool goes before the task pool that its continuations land on.
  WorkerPool tasks_;
  WorkerPool blocking_;
};

template <class R>
void Runtime::spawn_blocking(std::function<R()> work, std::function<void(std::expected<R, std::string>)> then) {
  blocking_.submit([this, work = std::move(work), then = std::move(then)]() mutable {
    std::expected<R, std::string> outcome = std::unexpected(std::string());
    try {
      outcome = work();
    } catch (...) {
      outcome = std::unexpected(next_failure_text());
    }
    tasks_.submit([then = std::move(then), outcome = std::move(outcome)]() mutable { then(std::move(outcome)); });
  });
}

}  // namespace lumen
