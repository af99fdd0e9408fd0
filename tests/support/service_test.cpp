// A C++ test binary can start the stand-in, make an account, call the API and read the log.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/service.hpp"

namespace lumen::testing {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// GET with a bearer token; returns the status, 0 when no status came back.
long get_with_token(const std::string& url, const std::string& token) {
  std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()};
  const std::string auth = "Authorization: Bearer " + token;
  std::unique_ptr<curl_slist, ListDeleter> headers{curl_slist_append(nullptr, auth.c_str())};
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // The unary plus turns the captureless lambda into a plain function pointer, which curl's
  // variadic setopt needs to receive.
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION,
                   +[](char* data, std::size_t size, std::size_t count, void* target) {
                     static_cast<std::string*>(target)->append(data, size * count);
                     return size * count;
                   });
  // The body is collected only so that curl does not write it to stdout; only the status is
  // checked.
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  long status = 0;
  // The status stays 0 when the transfer fails.
  if (curl_easy_perform(curl.get()) == CURLE_OK) {
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  }
  return status;
}

TEST(TestService, StartsMakesAnAccountAndLogsItsRequests) {
  const auto& service = test_service();
  ASSERT_TRUE(service.api_base.starts_with("http://127.0.0.1:"));
  const auto account = create_account();
  ASSERT_FALSE(account.token.empty());
  // Resetting after the account is made leaves only the two GET requests below in this process's
  // view of the log.
  reset_log();

  EXPECT_EQ(get_with_token(service.api_base + "/storage/browse", account.token), 200);
  EXPECT_EQ(get_with_token(service.api_base + "/storage/browse", "not-a-token"), 401);

  // The token and origin filter drops the request sent with "not-a-token", so one entry remains.
  const auto mine = request_log({.token = account.token, .origin = "api"});
  ASSERT_EQ(mine.size(), 1U);
  EXPECT_EQ(mine[0].method, "GET");
  EXPECT_EQ(mine[0].path, "/api/storage/browse");
  // The mixed-case name still matches, because header() lowers it before the lookup.
  EXPECT_EQ(mine[0].header("Authorization"), "Bearer " + account.token);
  EXPECT_EQ(mine[0].status, 200);
  // Unfiltered, the view since reset_log holds both GET requests.
  EXPECT_EQ(request_log().size(), 2U);
}

TEST(TestService, FaultRulesHitOnlyTheirAccount) {
  const auto& service = test_service();
  const auto first = create_account();
  const auto second = create_account();
  // The rule carries the first account's token, so requests made with the second token pass it by.
  add_fault({{"path", "/api/storage/browse"}, {"status", 503}, {"token", first.token}});

  EXPECT_EQ(get_with_token(service.api_base + "/storage/browse", second.token), 200);
  EXPECT_EQ(get_with_token(service.api_base + "/storage/browse", first.token), 503);
  // A third call succeeding after the 503 shows the rule hit only once.
  EXPECT_EQ(get_with_token(service.api_base + "/storage/browse", first.token), 200);
}

TEST(TestService, UnverifiedAccountsAreRefusedWith403) {
  // An unverified account's valid token still gets 403, not 200.
  const auto account = create_account({.unverified = true});
  EXPECT_EQ(get_with_token(test_service().api_base + "/storage/browse", account.token), 403);
}

}  // namespace
}  // namespace lumen::testing
