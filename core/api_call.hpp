#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/http_client.hpp"

namespace lumen {

// "Bearer " followed by the token exactly as given; an operation builds it once.
std::string bearer_value(std::string_view token);

// The most bytes an answer of the API may hold, on the wire and decoded: every answer is a short
// JSON text (a page of the change feed, a folder's listing), and this is far above any of them.
inline constexpr std::uint64_t kApiAnswerLimit = 16ULL * 1024 * 1024;

// A request to the API: base followed by path, with Authorization, its answer held to
// kApiAnswerLimit. A JSON body, when given, is sent with its content type. Ids inside path must
// already be made safe by url_component.
HttpRequest api_request(HttpMethod method, std::string_view base, std::string_view path, std::string_view bearer,
                        std::optional<std::string> json_body = std::nullopt);

// A request to a presigned URL: exactly as the API returned it, without Authorization.
HttpRequest presigned_request(HttpMethod method, std::string url);

// How a failed request is named.
using ClassifyFailure = ErrorKind (*)(const HttpFailure&);

// Sends the request and returns the whole body of its successful reply. A reply that breaks off
// after a successful status, or holds more than the request's body limit, gives server; failures
// go through classify.
std::expected<std::string, ErrorKind> fetch_body(HttpClient& client, const HttpRequest& request,
                                                 ClassifyFailure classify = classify_http_error);

// Sends the request and decodes its reply as a record (decoder: body -> expected record).
template <class Decoder>
auto fetch_record(HttpClient& client, const HttpRequest& request, Decoder decode,
                  ClassifyFailure classify = classify_http_error) -> decltype(decode(std::string_view{})) {
  auto body = fetch_body(client, request, classify);
  if (!body) return std::unexpected(body.error());
  return decode(*body);
}

// Sends the request; only the status counts, the reply is released unread.
std::expected<void, ErrorKind> send_unread(HttpClient& client, const HttpRequest& request);

}  // namespace lumen
