#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace lumen {

// The pace every request must keep, counted in useful bytes only: request body bytes sent and
// reply body bytes delivered once decoded. Bytes that cross the wire and deliver nothing (empty
// compressed blocks, chunk framing) keep no request alive.
struct RequestPace {
  // A request fails once fewer than rate_floor useful bytes moved in a window, checked at each
  // whole window since it started: a byte every few seconds never reaches the idle limit, and at
  // that rate even a small bound takes years.
  std::chrono::milliseconds rate_window{std::chrono::seconds(60)};
  std::uint64_t rate_floor = 1024;
  // A request that is not a file's content going up or down fails after this in all.
  std::chrono::milliseconds api_deadline{std::chrono::minutes(5)};
  // A file's content going up or down fails after this plus its size at transfer_rate bytes a second.
  std::chrono::milliseconds transfer_deadline{std::chrono::minutes(10)};
  std::uint64_t transfer_rate = 16 * 1024;
};

// The pace of every request from now on (tests shorten it); the figures above by default.
void set_request_pace(const RequestPace& pace);
RequestPace request_pace();

// How long one request may take in all: the transfer deadline for a file's content of
// content_size bytes, else the API call's, and never longer than the caller's own when it gives one.
std::chrono::milliseconds request_deadline(const RequestPace& pace, std::optional<std::uint64_t> content_size,
                                           std::optional<std::chrono::milliseconds> own);

enum class PaceVerdict { going, idle, too_slow, past_deadline };

// One request's watch, fed its useful bytes so far at every progress call.
struct PaceWatch {
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point last_moved;
  std::chrono::steady_clock::time_point window_ends;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds idle_limit{0};
  std::chrono::milliseconds rate_window{0};
  std::uint64_t rate_floor = 0;
  std::uint64_t useful = 0;
  std::uint64_t useful_at_window_start = 0;
};

PaceWatch start_pace_watch(const RequestPace& pace, std::chrono::milliseconds idle_limit,
                           std::chrono::milliseconds deadline, std::chrono::steady_clock::time_point now);

// What the request's useful bytes at `now` say: go on, or why it fails.
PaceVerdict observe_pace(PaceWatch& watch, std::uint64_t useful, std::chrono::steady_clock::time_point now);

}  // namespace lumen
