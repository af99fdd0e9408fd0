// One blocking HTTP exchange with the stand-in's loopback listeners, for the test helpers.
#pragma once

#include <optional>
#include <string>

namespace lumen::testing::detail {

struct HttpReply {
  long status = 0;
  std::string body;
};

// Sends `body` as JSON when it is not empty. Absent when no status came back.
std::optional<HttpReply> http_call(const std::string& method, const std::string& url,
                                   const std::string& body);

}  // namespace lumen::testing::detail
