#include "core/http_error.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/error_kind.hpp"

namespace lumen {
namespace {

struct ClassifyCase {
  const char* name;
  HttpFailure failure;
  ErrorKind expected;
};

ErrorStatus reply(long status, std::optional<std::string> body) { return ErrorStatus{status, std::move(body)}; }

std::string over_cap_with(const std::string& word) { return word + std::string(kErrorBodyCap, 'x'); }

TEST(ClassifyHttpError, FollowsTheTableRowByRow) {
  const ClassifyCase cases[] = {
      {"transport failure", TransportFailure{}, ErrorKind::network},
      {"400 empty body", reply(400, ""), ErrorKind::too_large},
      {"400 unreadable body", reply(400, std::nullopt), ErrorKind::too_large},
      {"400 unrelated text", reply(400, "bad request"), ErrorKind::too_large},
      {"400 both words, mixed case", reply(400, "File Too LARGE: limit ExCeEdEd"), ErrorKind::too_large},
      {"400 exceed alone", reply(400, "Storage quota EXCEEDED"), ErrorKind::quota_exceeded},
      {"400 exceed over the cap", reply(400, over_cap_with("exceed")), ErrorKind::too_large},
      {"400 exactly at the cap counts", reply(400, "exceed" + std::string(kErrorBodyCap - 6, 'x')),
       ErrorKind::quota_exceeded},
      {"401 whatever the body", reply(401, "quota exceeded, too large"), ErrorKind::unauthorized},
      {"403 whatever the body", reply(403, "exceeded"), ErrorKind::verify_email},
      {"403 from the object store", reply(403, "<Error><Code>AccessDenied</Code></Error>"), ErrorKind::verify_email},
      {"413 with exceed", reply(413, "Payload exceeds the limit"), ErrorKind::quota_exceeded},
      {"413 without exceed", reply(413, "too large"), ErrorKind::server},
      {"507 with exceed", reply(507, "Quota Exceeded"), ErrorKind::quota_exceeded},
      {"507 without exceed", reply(507, "insufficient storage"), ErrorKind::server},
      {"500 plain", reply(500, "internal error"), ErrorKind::server},
      {"503 exceed over the cap", reply(503, over_cap_with("exceed")), ErrorKind::server},
      {"404 unreadable", reply(404, std::nullopt), ErrorKind::server},
      {"invalid UTF-8 around the word", reply(409, "\xff\xfe" "EXCEED\xc3"), ErrorKind::quota_exceeded},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_http_error(c.failure), c.expected) << c.name;
  }
}

TEST(ErrorKindNames, AreTheReportedTextsInOrder) {
  const char* names[] = {"io",           "network",        "server",    "unauthorized",
                         "verify_email", "quota_exceeded", "too_large", "not_found"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(error_kind_name(static_cast<ErrorKind>(i)), names[i]);
  }
}

}  // namespace
}  // namespace lumen
