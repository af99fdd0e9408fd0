// The pace a request must keep, against a host that moves bytes without delivering any, trickles,
// or goes on past any reasonable time.
#include "core/request_pace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "core/api_call.hpp"
#include "core/hostile_server.hpp"
#include "core/http_client.hpp"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using Body = testing::HostileServer::Body;
using Clock = std::chrono::steady_clock;

// Each request fails soon after its own limit, not when the host stops (after 20 s): the idle
// limit and the rate floor count only bytes that reach the caller, and the deadline holds
// whatever moves; a file's content has a deadline that grows with its size.
TEST(RequestPace, ARequestFailsSoonAfterItsOwnLimit) {
  const testing::ShortRequestIdleLimit short_idle(1s);
  const struct {
    const char* name;
    Body body;
    std::chrono::milliseconds pause;
    std::uint64_t rate_floor;
    std::optional<std::uint64_t> content_size;
    std::chrono::milliseconds limit;
  } cases[] = {
      {"gzip of empty blocks: no byte delivered, idle", Body::empty_gzip_blocks, 10ms, 1024, std::nullopt, 1s},
      {"a byte every 200 ms: below the rate floor", Body::dribbling, 200ms, 1024, std::nullopt, 1500ms},
      {"an API call going on: its deadline", Body::dribbling, 200ms, 1, std::nullopt, 2s},
      {"32 KiB of content going on: its deadline", Body::dribbling, 200ms, 1, 32 * 1024, 3s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ShortRequestPace short_pace(
        {.rate_window = 1500ms, .rate_floor = c.rate_floor, .api_deadline = 2s, .transfer_deadline = 1s, .transfer_rate = 16 * 1024});
    testing::HostileServer hostile(c.body, c.pause);
    auto client = make_http_client();
    ASSERT_TRUE(client);
    HttpRequest request = presigned_request(HttpMethod::get, hostile.origin() + "/object");
    request.content_size = c.content_size;
    const auto started = Clock::now();
    const auto reply = http_send(*client, request, [](std::string_view) { return true; });
    const auto took = Clock::now() - started;
    EXPECT_TRUE(!reply || reply->body != BodyEnd::complete);
    EXPECT_GE(took, c.limit - 100ms);
    EXPECT_LT(took, c.limit + 2500ms);
  }
}

}  // namespace
}  // namespace lumen
