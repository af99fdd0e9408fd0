// The HTTP conventions against the local stand-in of the service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/api_call.hpp"
#include "core/http_client.hpp"
#include "core/json_body.hpp"
#include "core/loopback_server.hpp"
#include "core/records.hpp"
#include "core/retry.hpp"
#include "core/url.hpp"
#include "support/service.hpp"

namespace lumen {
namespace {

using std::chrono::milliseconds;

// Each test gets a fresh account from the shared service. Its token separates this test's requests
// and fault rules from those of other tests.
class HttpConventions : public ::testing::Test {
 protected:
  void SetUp() override {
    base = testing::test_service().api_base;
    account = testing::create_account();
    bearer = bearer_value(account.token);
    auto made = make_http_client();
    ASSERT_TRUE(made);
    client = std::move(*made);
  }

  // Tags every fault rule with this account's token before adding it to the service.
  void fault(nlohmann::json rule) {
    rule["token"] = account.token;
    testing::add_fault(rule);
  }

  std::expected<BrowseResp, ErrorKind> browse() {
    return fetch_record(client, api_request(HttpMethod::get, base, "/storage/browse", bearer), decode_browse_resp);
  }

  // Only API-origin requests made with this account are returned. Redirect hops and presigned
  // requests show up under the origin "object" instead.
  std::vector<testing::LoggedRequest> my_api_requests() {
    return testing::request_log({.token = account.token, .origin = "api"});
  }

  std::string base;
  testing::Account account;
  std::string bearer;
  HttpClient client;
};

TEST_F(HttpConventions, SendsTheBearerAndTheClientHeaders) {
  ASSERT_TRUE(browse());
  const auto log = my_api_requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].header("authorization"), "Bearer " + account.token);
  EXPECT_EQ(log[0].header("accept"), "*/*");
  EXPECT_EQ(log[0].header("accept-encoding"), "gzip");
  EXPECT_TRUE(log[0].header("user-agent").value_or("").starts_with("libcurl/"));
  EXPECT_TRUE(log[0].header("host"));

  const auto folder = fetch_record(client,
                                   api_request(HttpMethod::post, base, "/storage/folders", bearer,
                                               json_body({{"name", "Docs"}, {"parentId", nullptr}})),
                                   decode_folder_rec);
  ASSERT_TRUE(folder);
  // The log still holds the browse above, so the POST is the second entry.
  const auto posted = my_api_requests();
  ASSERT_EQ(posted.size(), 2U);
  EXPECT_EQ(posted[1].header("content-type"), "application/json");
  EXPECT_EQ(posted[1].json, (nlohmann::json{{"name", "Docs"}, {"parentId", nullptr}}));
}

// An empty token still produces an "Authorization: Bearer " header. The service rejects it, and
// that is read as unauthorized rather than as a network failure.
TEST_F(HttpConventions, EmptyTokenStillSendsBearerAndGetsUnauthorized) {
  const auto result = fetch_record(client, api_request(HttpMethod::get, base, "/storage/browse", bearer_value("")),
                                   decode_browse_resp);
  EXPECT_EQ(result.error(), ErrorKind::unauthorized);
}

TEST_F(HttpConventions, FollowsFiveRedirectsAndRefusesTheSixth) {
  fault({{"path", "/api/storage/browse"}, {"redirect", {{"hops", 4}}}});  // 4 hops + the way back: 5
  EXPECT_TRUE(browse());
  // Clears the four-hop rule so it does not stack with the five-hop rule.
  testing::clear_faults(account.token);
  // Five hops plus the way back make six redirects, one past the limit. The refusal surfaces as a
  // network error.
  fault({{"path", "/api/storage/browse"}, {"redirect", {{"hops", 5}}}});
  EXPECT_EQ(browse().error(), ErrorKind::network);
}

TEST_F(HttpConventions, AuthorizationNeverLeavesTheApiOrigin) {
  testing::reset_log();
  // The chain runs through the object origin and then comes back to the API path.
  fault({{"path", "/api/storage/browse"}, {"redirect", {{"hops", 2}, {"to", "other"}}}});
  ASSERT_TRUE(browse());
  const std::string object_url = testing::test_service().object_origin + "/no-such-object?sig=1";
  // The object does not exist, so the GET fails, but it still reaches the log.
  EXPECT_FALSE(send_unread(client, presigned_request(HttpMethod::get, object_url)));

  int object_requests = 0;
  for (const auto& entry : testing::request_log()) {
    const auto auth = entry.header("authorization");
    if (entry.origin == "object") {
      ++object_requests;
      // Only the authorization header is checked, and only requests to the object origin count.
      EXPECT_FALSE(auth && auth->find(account.token) != std::string::npos) << entry.path;
    }
  }
  EXPECT_GE(object_requests, 3);  // two hops and the presigned GET
  const auto api = my_api_requests();
  ASSERT_EQ(api.size(), 2U);  // the first request and the one the chain came back to
  // The request the chain returned to is back on the API origin, so the bearer is sent there
  // again.
  EXPECT_EQ(api[1].header("authorization"), "Bearer " + account.token);
}

TEST_F(HttpConventions, RefusesEverySchemeButHttpAndHttps) {
  EXPECT_EQ(send_unread(client, presigned_request(HttpMethod::get, "file:///etc/hostname")).error(),
            ErrorKind::network);
  EXPECT_EQ(fetch_body(client, presigned_request(HttpMethod::put, "file:///tmp/lumen-must-not-exist")).error(),
            ErrorKind::network);
  // A one-shot server redirects to a file: address. A single connection shows that the first hop
  // was made and that the refusal happened at the redirect.
  testing::LoopbackServer redirect_to_file(
      "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(fetch_body(client, presigned_request(HttpMethod::get, redirect_to_file.origin() + "/x")).error(),
            ErrorKind::network);
  EXPECT_EQ(redirect_to_file.connections(), 1);
}

TEST_F(HttpConventions, RefusesLineBreaksInHeaderValuesBeforeSending) {
  testing::reset_log();
  // Three shapes of line break are tried. The log must hold no request carrying the probe path,
  // which shows each one failed before being sent.
  for (const char* token : {"abc\r\nX-Injected: 1", "abc\ndef", "abc\rdef"}) {
    const auto request = api_request(HttpMethod::get, base, "/storage/browse?crlf-probe", bearer_value(token));
    EXPECT_EQ(fetch_body(client, request).error(), ErrorKind::network);
  }
  for (const auto& entry : testing::request_log()) EXPECT_EQ(entry.path.find("crlf-probe"), std::string::npos);
}

TEST_F(HttpConventions, PercentEncodedIdsStayInTheirSegment) {
  // The slashes and the question mark are encoded, so the id stays one segment. The leading dots
  // are kept because the segment is longer than "..".
  const std::string path = "/storage/files/" + url_component("../a/b?c") + "/download-url";
  EXPECT_FALSE(fetch_body(client, api_request(HttpMethod::get, base, path, bearer)));
  const auto log = my_api_requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].path, "/api/storage/files/..%2Fa%2Fb%3Fc/download-url");
}

TEST_F(HttpConventions, CutRecordBodyIsServerAfterOneAttempt) {
  // A record body cut short counts as a server error, which with_retry does not retry: there is no
  // pause and only one request.
  fault({{"path", "/api/storage/browse"}, {"cutAfter", 5}});
  std::vector<milliseconds> pauses;
  const auto result = with_retry([&] { return browse(); }, [&](milliseconds p) { pauses.push_back(p); });
  EXPECT_EQ(result.error(), ErrorKind::server);
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(my_api_requests().size(), 1U);
}

TEST_F(HttpConventions, DroppedConnectionsAreRetriedAndStatusesAreNot) {
  // Four dropped connections give three pauses, doubling from 800 ms, so there are four attempts.
  // The last drop surfaces as network.
  fault({{"path", "/api/storage/browse"}, {"drop", true}, {"times", 4}});
  std::vector<milliseconds> pauses;
  const auto sleep = [&](milliseconds p) { pauses.push_back(p); };
  EXPECT_EQ(with_retry([&] { return browse(); }, sleep).error(), ErrorKind::network);
  EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(800), milliseconds(1600), milliseconds(3200)}));

  pauses.clear();
  // The pauses show that the drop came first: one 800 ms wait, then the 500, which is returned at
  // once without another retry.
  fault({{"path", "/api/storage/browse"}, {"drop", true}});
  fault({{"path", "/api/storage/browse"}, {"status", 500}, {"body", "boom"}});
  EXPECT_EQ(with_retry([&] { return browse(); }, sleep).error(), ErrorKind::server);
  EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(800)}));
}

TEST_F(HttpConventions, ErrorBodiesAreDecodedFromGzipBeforeJudging) {
  // Each case maps a status and body to a kind. A 400 naming both "large" and "exceeded" is
  // too_large. A 401 or 403 goes by its status whatever the body says. A 507 or 503 is server.
  const struct {
    const char* name;
    int status;
    const char* body;
    bool gzip;
    ErrorKind expected;
  } cases[] = {
      {"400 gzip exceed", 400, "Storage quota EXCEEDED", true, ErrorKind::quota_exceeded},
      {"400 gzip both words", 400, "too large, limit exceeded", true, ErrorKind::too_large},
      {"413 gzip exceed", 413, "Quota exceeded", true, ErrorKind::quota_exceeded},
      {"507 plain", 507, "insufficient storage", false, ErrorKind::server},
      {"401 exceed", 401, "exceeded", false, ErrorKind::unauthorized},
      {"403 large", 403, "large", true, ErrorKind::verify_email},
      {"503", 503, "", false, ErrorKind::server},
  };
  for (const auto& c : cases) {
    fault({{"path", "/api/storage/browse"}, {"status", c.status}, {"body", c.body}, {"gzip", c.gzip}});
    EXPECT_EQ(browse().error(), c.expected) << c.name;
  }
  // A gzip-encoded success body must also be decoded before the record is read.
  fault({{"path", "/api/storage/browse"}, {"status", 200}, {"body", {{"folders", nlohmann::json::array()}}},
         {"gzip", true}});
  EXPECT_TRUE(browse()) << "gzip record body";
}

TEST_F(HttpConventions, PutSendsItsBodyWithoutWaitingForContinue) {
  testing::reset_log();
  HttpRequest put = presigned_request(HttpMethod::put, testing::test_service().object_origin + "/expect-probe");
  // libcurl by default asks for 100-continue on large uploads and waits up to a second for it. The
  // 2 MiB body and the 900 ms bound together show that no such wait happened.
  put.body = std::string(2 * 1024 * 1024, 'x');
  const auto started = std::chrono::steady_clock::now();
  (void)send_unread(client, put);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  bool seen = false;
  for (const auto& entry : testing::request_log({.token = "", .origin = "object"})) {
    if (entry.path.find("expect-probe") == std::string::npos) continue;
    seen = true;
    EXPECT_FALSE(entry.header("expect")) << *entry.header("expect");
  }
  EXPECT_TRUE(seen);
}

// Only requests sent while a limit lives give up on a service that stops answering, and they
// give up once nothing has moved for the limit, not seconds later.
TEST_F(HttpConventions, AnIdleLimitEndsAStalledRequestOnlyWhileItLives) {
  using Clock = std::chrono::steady_clock;
  // Two delayed answers are set up, one for each call below.
  fault({{"path", "/api/storage/browse"}, {"delayMs", 3000}, {"times", 2}});
  const auto stalled = [&] { return send_unread(client, api_request(HttpMethod::get, base, "/storage/browse", bearer)); };
  auto started = Clock::now();
  {
    // The limit lives only inside this block, so only the first call is under it.
    const RequestIdleLimit limit(std::chrono::seconds(1));
    EXPECT_EQ(stalled().error(), ErrorKind::network);
  }
  // A one-second idle limit ends the stalled call well before the 3 s delay is over.
  EXPECT_LT(Clock::now() - started, milliseconds(2500));
  started = Clock::now();
  // With the limit gone, the second call waits out the full delay and succeeds.
  EXPECT_TRUE(stalled().has_value());
  EXPECT_GE(Clock::now() - started, milliseconds(2900));
}

}  // namespace
}  // namespace lumen
