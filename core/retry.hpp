#pragma once

#include <chrono>
#include <concepts>
#include <expected>
#include <functional>
#include <thread>
#include <type_traits>

#include "core/error_kind.hpp"
#include "core/http_client.hpp"

namespace lumen {

using RetrySleep = std::function<void(std::chrono::milliseconds)>;

inline constexpr int kRetryMaxAttempts = 4;
// Of those, at most this many may end in a stall (see stalled_requests_on_this_thread): each one
// costs a whole idle limit or rate window, and a host that stalled twice in a row will not do better.
inline constexpr int kRetryMaxStalledAttempts = 2;

// The pause before attempt `retry` + 1 (retry counts from 1): 800, 1,600, 3,200 ms.
constexpr std::chrono::milliseconds retry_pause(int retry) { return std::chrono::milliseconds(400LL << retry); }

inline void sleep_on_this_thread(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

template <class T>
struct is_expected_of_error_kind : std::false_type {};
template <class V>
struct is_expected_of_error_kind<std::expected<V, ErrorKind>> : std::true_type {};

// Runs one request step of a transfer, again only after network, at most four attempts in all,
// of which at most two stalled. The step is called anew for every attempt, so it rebuilds its
// request each time; it sends on the calling thread.
template <class Step>
  requires std::invocable<Step&> && is_expected_of_error_kind<std::invoke_result_t<Step&>>::value
std::invoke_result_t<Step&> with_retry(Step&& step, const RetrySleep& sleep = sleep_on_this_thread) {
  int stalled = 0;
  for (int attempt = 1;; ++attempt) {
    const std::uint64_t stalls_before = stalled_requests_on_this_thread();
    auto result = step();
    if (stalled_requests_on_this_thread() != stalls_before) ++stalled;
    if (result || result.error() != ErrorKind::network || attempt == kRetryMaxAttempts) return result;
    if (stalled == kRetryMaxStalledAttempts) return result;
    sleep(retry_pause(attempt));
  }
}

}  // namespace lumen
