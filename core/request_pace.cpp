/*
 * Keeps the process-wide request pace behind a mutex and derives deadlines and a progress watch
 * from it. request_deadline picks the API deadline or, for a body of known size, the transfer
 * deadline plus one second per transfer_rate bytes. start_pace_watch fixes the clock points once,
 * and observe_pace is then called again and again with the running count of useful bytes.
 */
#include "core/request_pace.hpp"

#include <algorithm>
#include <mutex>

namespace lumen {
namespace {

std::mutex pace_mutex;  // guards current_pace; held only to copy it
RequestPace current_pace;

// Far beyond any transfer, and short enough that adding it to a clock reading cannot overflow.
constexpr std::chrono::milliseconds kLongestDeadline = std::chrono::hours(24 * 365 * 10);

}  // namespace

void set_request_pace(const RequestPace& pace) {
  const std::lock_guard lock(pace_mutex);
  current_pace = pace;
}

RequestPace request_pace() {
  const std::lock_guard lock(pace_mutex);
  return current_pace;
}

std::chrono::milliseconds request_deadline(const RequestPace& pace, std::optional<std::uint64_t> content_size,
                                           std::optional<std::chrono::milliseconds> own) {
  std::chrono::milliseconds deadline = pace.api_deadline;
  if (content_size) {
    // At least 1, so a zero rate never divides by zero.
    const std::uint64_t rate = std::max<std::uint64_t>(pace.transfer_rate, 1);
    const std::uint64_t longest_seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(kLongestDeadline).count());
    // For example, 10,000,000 bytes at a rate of 1,000,000 add 10 seconds to transfer_deadline;
    // the cap keeps that sum from overflowing.
    const auto seconds = std::min(*content_size / rate, longest_seconds);
    deadline = pace.transfer_deadline + std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
  }
  // The caller's own deadline can only shorten the one derived here.
  if (own) deadline = std::min(deadline, *own);
  return std::min(deadline, kLongestDeadline);
}

PaceWatch start_pace_watch(const RequestPace& pace, std::chrono::milliseconds idle_limit,
                           std::chrono::milliseconds deadline, std::chrono::steady_clock::time_point now) {
  PaceWatch watch;
  watch.started = now;
  watch.last_moved = now;
  // At least 1 ms, so each pass of the window loop in observe_pace moves window_ends forward.
  watch.rate_window = std::max(pace.rate_window, std::chrono::milliseconds(1));
  watch.window_ends = now + watch.rate_window;
  watch.deadline = now + deadline;
  watch.idle_limit = idle_limit;
  watch.rate_floor = pace.rate_floor;
  return watch;
}

PaceVerdict observe_pace(PaceWatch& watch, std::uint64_t useful, std::chrono::steady_clock::time_point now) {
  if (now >= watch.deadline) return PaceVerdict::past_deadline;
  if (useful != watch.useful) {
    watch.useful = useful;
    watch.last_moved = now;
  } else if (now - watch.last_moved >= watch.idle_limit) {
    return PaceVerdict::idle;
  }
  // Each window is judged on its own: a fast start does not pay for a trickle afterwards.
  while (now >= watch.window_ends) {
    if (useful - watch.useful_at_window_start < watch.rate_floor) return PaceVerdict::too_slow;
    watch.useful_at_window_start = useful;
    watch.window_ends += watch.rate_window;
  }
  return PaceVerdict::going;
}

}  // namespace lumen
