/*
 * Checks with_retry by feeding it scripted outcomes in order and recording the pauses it asks for,
 * instead of sleeping. Only a network failure is tried again, up to four attempts in all, with
 * pauses of 800, 1600 and 3200 ms that double each time. Every other kind of failure, and any
 * success, is returned at once with no pause.
 */
#include "core/retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <vector>

namespace lumen {
namespace {

using std::chrono::milliseconds;
using Outcome = std::expected<int, ErrorKind>;

// One scripted run: the outcomes an attempt may draw, the result with_retry must return, the
// number of attempts it must make and the pauses it must request.
struct RetryCase {
  const char* name;
  std::vector<Outcome> outcomes;  // what each attempt gives, in order
  Outcome expected;
  int attempts;
  std::vector<milliseconds> pauses;
};

// Builds a failed outcome of the given kind.
Outcome fail(ErrorKind kind) { return std::unexpected(kind); }

// The "network four times" case keeps a fifth outcome, a success, that must never be reached; this
// proves the four-attempt cap. The trailing successes in the single-failure cases prove that these
// kinds are not tried again.
TEST(WithRetry, RepeatsOnlyNetworkWithDoublingPauses) {
  const RetryCase cases[] = {
      {"success at once", {7}, 7, 1, {}},
      {"network four times", {fail(ErrorKind::network), fail(ErrorKind::network), fail(ErrorKind::network),
                              fail(ErrorKind::network), 1},
       fail(ErrorKind::network), 4, {milliseconds(800), milliseconds(1600), milliseconds(3200)}},
      {"network then server", {fail(ErrorKind::network), fail(ErrorKind::server)}, fail(ErrorKind::server), 2,
       {milliseconds(800)}},
      {"network twice then success", {fail(ErrorKind::network), fail(ErrorKind::network), 3}, 3, 3,
       {milliseconds(800), milliseconds(1600)}},
      {"io", {fail(ErrorKind::io), 1}, fail(ErrorKind::io), 1, {}},
      {"server", {fail(ErrorKind::server), 1}, fail(ErrorKind::server), 1, {}},
      {"unauthorized", {fail(ErrorKind::unauthorized), 1}, fail(ErrorKind::unauthorized), 1, {}},
      {"verify_email", {fail(ErrorKind::verify_email), 1}, fail(ErrorKind::verify_email), 1, {}},
      {"quota_exceeded", {fail(ErrorKind::quota_exceeded), 1}, fail(ErrorKind::quota_exceeded), 1, {}},
      {"too_large", {fail(ErrorKind::too_large), 1}, fail(ErrorKind::too_large), 1, {}},
  };
  for (const auto& c : cases) {
    int attempts = 0;
    std::vector<milliseconds> pauses;
    // at() throws when with_retry asks for more attempts than the case scripts, so an extra
    // attempt fails the test rather than reading past the vector.
    const auto result = with_retry([&] { return c.outcomes.at(static_cast<std::size_t>(attempts++)); },
                                   [&](milliseconds pause) { pauses.push_back(pause); });
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(attempts, c.attempts) << c.name;
    EXPECT_EQ(pauses, c.pauses) << c.name;
  }
}

}  // namespace
}  // namespace lumen
