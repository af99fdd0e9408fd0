#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>

#include "support/host_env.hpp"
#include "src/machine/install_id.hpp"
#include "src/machine/sign_in_and_ping.hpp"
#include "src/machine/telemetry.hpp"
#include "support/service.hpp"

namespace lumen {
namespace {

using testing::TempHome;

TEST(TelemetryTest, BodyHasItsKeysInOrderAndTellsThisPlatform) {
  TempHome home;
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // The expected body lists its keys in this order, and dump() must match it exactly, so the body
  // keeps insertion order. osVersion is the kernel release reported by uname.
  const std::string expected = R"({"app":"drive","appVersion":"1.1.7","arch":"x86_64","installId":")" + install_id() +
                               R"(","os":"linux","osVersion":")" + names.release + R"("})";
  EXPECT_EQ(telemetry_ping_body().dump(), expected);
}

TEST(TelemetryTest, PingReachesTheServiceWithoutAuthorization) {
  TempHome home;
  const auto& service = lumen::testing::test_service();
  lumen::testing::reset_log();
  telemetry_ping(service.api_base);
  std::vector<lumen::testing::LoggedRequest> pings;
  // Only requests to the ping path are kept, since the log may hold other requests.
  for (auto& request : lumen::testing::request_log()) {
    if (request.path == "/api/public/telemetry/ping") pings.push_back(std::move(request));
  }
  ASSERT_EQ(pings.size(), 1u);
  const auto& ping = pings[0];
  EXPECT_EQ(ping.method, "POST");
  EXPECT_EQ(ping.status, std::optional<int>(204));
  EXPECT_EQ(ping.header("authorization"), std::nullopt);
  EXPECT_EQ(ping.header("content-type"), std::optional<std::string>("application/json"));
  EXPECT_EQ(ping.json.value("installId", ""), install_id());
  EXPECT_EQ(ping.json.value("os", ""), "linux");
  // The received length must equal dump()'s output, so the body goes out in that compact form.
  EXPECT_EQ(ping.body_length, telemetry_ping_body().dump().size());
}

// The command's ping goes to the build's API base, which this test binary points at the stand-in.
TEST(TelemetryTest, CommandAnswersAtOnceAndItsPingReachesTheStandIn) {
  TempHome home;
  (void)lumen::testing::test_service();
  lumen::testing::reset_log();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(send_telemetry_ping().has_value());
  // Returning in under 200 ms shows the command does not wait for the request. eventually then
  // polls the log until the ping shows up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_TRUE(lumen::testing::eventually([] {
    const auto log = lumen::testing::request_log();
    return std::any_of(log.begin(), log.end(), [](const auto& entry) { return entry.path == "/api/public/telemetry/ping"; });
  }));
}

TEST(TelemetryTest, ServiceDownCostsNoWait) {
  TempHome home;
  const auto started = std::chrono::steady_clock::now();
  // Port 9 on loopback: nothing listens, the connection is refused at once.
  telemetry_ping("http://127.0.0.1:9/api");
  // Three seconds is the allowance for a refused connection.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(TelemetryTest, AStalledServiceIsGivenUpAfterTheDeadline) {
  TempHome home;
  const auto& service = lumen::testing::test_service();
  // The fault holds the ping's reply for 30 s. A wait between 5.5 s and 20 s shows the ping gives
  // up on its own deadline somewhere in that window.
  lumen::testing::add_fault({{"path", "/api/public/telemetry/ping"}, {"delayMs", 30000}});
  const auto started = std::chrono::steady_clock::now();
  telemetry_ping(service.api_base);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(5500));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
}  // namespace lumen
