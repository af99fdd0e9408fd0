/*
 * Implements the worker pools behind Runtime. Each pool's threads wait on one condition variable
 * for queued work, and submit grows the pool when queued jobs outnumber idle threads. The
 * destructor drains the queue before joining. Runtime pairs a fixed task pool with a blocking pool
 * that starts with no threads.
 */
#include "src/shell/runtime.hpp"

#include <algorithm>

namespace lumen {

// max_threads is raised to min_threads, so a pool built with (4, 2) keeps 4 threads.
WorkerPool::WorkerPool(std::size_t min_threads, std::size_t max_threads) : max_threads_(std::max(max_threads, min_threads)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Threads may still be added by submit() from a running job; join until none are left.
  for (;;) {
    std::vector<std::thread> joining;
    {
      std::lock_guard lock(mutex_);
      joining.swap(threads_);
    }
    if (joining.empty()) break;
    for (auto& thread : joining) thread.join();
  }
}

void WorkerPool::submit(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(work));
  // With 1 idle thread and 2 queued jobs, a new thread starts; the task pool, built with equal min
  // and max, never grows.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { serve(); });
  }
  lock.unlock();
  wake_.notify_one();
}

void WorkerPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // The wait ends on stopping_ too, but a stopping pool keeps taking jobs until the queue is
    // empty.
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

Runtime::Runtime(std::size_t workers, std::size_t max_blocking) : tasks_(workers, workers), blocking_(0, max_blocking) {}

void Runtime::spawn(std::function<void()> task) { tasks_.submit(std::move(task)); }

// hardware_concurrency returns 0 when it cannot tell, so the pool always gets at least 2 workers.
std::size_t Runtime::default_workers() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

std::string Runtime::next_failure_text() {
  std::lock_guard lock(counter_mutex_);
  return "task " + std::to_string(next_task_++) + " panicked";
}

}  // namespace lumen
