/*
 * Pins the exact bytes json_body writes, how url_component encodes ids for a URL path segment, and
 * which headers api_request and presigned_request attach.
 */
#include "core/json_body.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/api_call.hpp"
#include "core/url.hpp"

namespace lumen {
namespace {

// Members are sorted by raw bytes, so "Zeta" comes before lower-case keys and a key starting above
// 0x7F comes last. The uint64 maximum is written in full.
TEST(JsonBody, SortsMembersByBytesWritesNullForAbsentAndNoWhiteSpace) {
  const std::optional<std::string> no_parent;
  const std::string body = json_body({
      {"size", std::numeric_limits<std::uint64_t>::max()},
      {"parentId", json_optional(no_parent)},
      {"\xC3\xA9t\xC3\xA9", "x"},
      {"Zeta", 1U},
      {"name", "caf\xC3\xA9 \"q\"\n"},
      {"folderId", json_optional(std::optional<std::string>("f1"))},
  });
  EXPECT_EQ(body,
            "{\"Zeta\":1,\"folderId\":\"f1\",\"name\":\"caf\xC3\xA9 \\\"q\\\"\\n\",\"parentId\":null,"
            "\"size\":18446744073709551615,\"\xC3\xA9t\xC3\xA9\":\"x\"}");
}

TEST(JsonBody, WritesInvalidUtf8LossilyInsteadOfFailing) {
  // An invalid byte is replaced rather than making the whole body fail.
  EXPECT_EQ(json_body({{"name", "a\xFF"}}), "{\"name\":\"a\xEF\xBF\xBD\"}");
}

// Unreserved characters stay as they are. A segment of exactly "." or ".." is encoded so the path
// cannot move. Other bytes become uppercase percent escapes, one per byte.
TEST(UrlComponent, LeavesOrdinaryIdsAndEncodesWhatWouldChangeTheAddress) {
  const struct {
    const char* id;
    const char* encoded;
  } cases[] = {
      {"f_01HZX3-abc.9~", "f_01HZX3-abc.9~"},
      {"a/b", "a%2Fb"},
      {"x?y=1&z#w", "x%3Fy%3D1%26z%23w"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a..b", "a..b"},
      {"sp ace+%", "sp%20ace%2B%25"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_component(c.id), c.encoded) << c.id;
  }
}

// The base and the path are joined as given. Presigned requests carry no headers, so no bearer
// goes with them.
TEST(ApiRequest, CarriesTheBearerValueAndJsonContentType) {
  const auto request = api_request(HttpMethod::post, "http://h/api", "/storage/folders", bearer_value(""),
                                   json_body({{"name", "n"}}));
  EXPECT_EQ(request.url, "http://h/api/storage/folders");
  ASSERT_EQ(request.headers.size(), 2U);
  EXPECT_EQ(request.headers[0].name, "Authorization");
  EXPECT_EQ(request.headers[0].value, "Bearer ");
  EXPECT_EQ(request.headers[1].value, "application/json");
  EXPECT_TRUE(presigned_request(HttpMethod::put, "http://o/k?sig=1").headers.empty());
}

}  // namespace
}  // namespace lumen
