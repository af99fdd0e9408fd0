/*
 * Tests Runtime and Responder. In Runtime, spawn runs a task, and spawn_blocking runs a blocking
 * job and then hands its result, or its failure as text, to a continuation. Responder passes the
 * first reply or rejection to its callback, and later calls return false.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "src/shell/responder.hpp"
#include "src/shell/runtime.hpp"

namespace lumen {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTest, BlockingWorkDoesNotHoldTheOnlyWorker) {
  // There is a single worker. If the blocking jobs held it, job 1 waiting on the latch would keep
  // job 2 from ever running, and the 10 s wait below would fail.
  Runtime runtime(1);
  std::latch second_done(1);
  std::promise<std::vector<int>> finished;
  // order and its mutex are shared_ptrs captured by value into record, so continuations on any
  // thread append under one lock. record returns the new size.
  auto order = std::make_shared<std::vector<int>>();
  auto mutex = std::make_shared<std::mutex>();
  auto record = [=](int value) {
    std::lock_guard lock(*mutex);
    order->push_back(value);
    return order->size();
  };
  // The first job waits for the second; with one worker both continuations still run.
  runtime.spawn([&] {
    runtime.spawn_blocking<int>([&] { second_done.wait(); return 1; },
                                [&, record](std::expected<int, std::string> v) {
                                  // Job 1 can finish only after job 2's continuation counts the
                                  // latch down. So job 1 records second, and its size of 2 is what
                                  // publishes the order.
                                  if (record(*v) == 2) finished.set_value(*order);
                                });
  });
  runtime.spawn([&] {
    runtime.spawn_blocking<int>([] { return 2; },
                                [&, record](std::expected<int, std::string> v) {
                                  record(*v);
                                  second_done.count_down();
                                });
  });
  auto result = finished.get_future();
  // The 10 s cap turns a deadlock into a failure instead of a hang.
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), (std::vector<int>{2, 1}));
}

TEST(RuntimeTest, AFailingBlockingJobReportsTheRuntimesDescription) {
  Runtime runtime(2);
  std::promise<std::expected<int, std::string>> outcome;
  runtime.spawn_blocking<int>([]() -> int { throw std::runtime_error("boom"); },
                              [&](std::expected<int, std::string> v) { outcome.set_value(v); });
  auto value = outcome.get_future().get();
  ASSERT_FALSE(value);
  // The exception's own message is not passed on. The text names the task instead.
  EXPECT_EQ(value.error(), "task 1 panicked");
}

TEST(RuntimeTest, DestructionRunsEveryQueuedTask) {
  std::atomic<int> ran = 0;
  {
    Runtime runtime(2);
    // The runtime is destroyed right after queuing 100 jobs, and every job and its continuation
    // must still run before the destructor returns.
    for (int i = 0; i < 100; ++i) {
      runtime.spawn_blocking<int>([] { return 1; }, [&](std::expected<int, std::string> v) { ran += *v; });
    }
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(ResponderTest, AnswersExactlyOnceAcrossThreads) {
  std::atomic<int> answers = 0;
  std::string json;
  Responder responder([&](bool ok, std::string text) {
    ++answers;
    json = ok ? text : "rejected:" + text;
  });
  std::atomic<int> accepted = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // Even threads reply and odd threads reject. Exactly one call may return true, and the
      // callback must run once.
      const bool first = (i % 2 == 0) ? responder.reply(std::to_string(i)) : responder.reject("no");
      if (first) ++accepted;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answers.load(), 1);
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_TRUE(responder.answered());
  // The result is either a rejection, whose text arrives quoted as a JSON string, or one thread's
  // number, which is all digits.
  EXPECT_TRUE(json == "rejected:\"no\"" || json.find_first_not_of("0123456789") == std::string::npos) << json;
}

}  // namespace
}  // namespace lumen
