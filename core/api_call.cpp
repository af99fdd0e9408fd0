/*
 * Builds requests for the API and for presigned URLs, and sends them through http_send with a body
 * sink. fetch_body appends every chunk to one string, send_unread accepts and drops each, and
 * fetch_record decodes what fetch_body collected. API requests carry the bearer text from
 * bearer_value and kApiAnswerLimit; presigned ones carry only method and URL.
 */
#include "core/api_call.hpp"

#include <utility>

namespace lumen {

std::string bearer_value(std::string_view token) {
  std::string value = "Bearer ";
  value.append(token);
  return value;
}

HttpRequest api_request(HttpMethod method, std::string_view base, std::string_view path, std::string_view bearer,
                        std::optional<std::string> json_body) {
  HttpRequest request;
  request.method = method;
  request.url.reserve(base.size() + path.size());
  request.url.append(base).append(path);
  request.headers.push_back({"Authorization", std::string(bearer)});
  request.body_limit = kApiAnswerLimit;
  if (json_body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(*json_body);
  }
  return request;
}

HttpRequest presigned_request(HttpMethod method, std::string url) {
  HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  return request;
}

std::expected<std::string, ErrorKind> fetch_body(HttpClient& client, const HttpRequest& request,
                                                 ClassifyFailure classify) {
  std::string body;
  const BodySink collect = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  const auto reply = http_send(client, request, collect);
  if (!reply) return std::unexpected(classify(reply.error()));
  // http_send returns an error for statuses of 400 and above, so here the status is below 400. A
  // body that broke off, was stopped by the sink or went past the limit is still a failure, named
  // server rather than passed to classify.
  if (reply->body != BodyEnd::complete) return std::unexpected(ErrorKind::server);
  return body;
}

std::expected<void, ErrorKind> send_unread(HttpClient& client, const HttpRequest& request) {
  const BodySink discard = [](std::string_view) { return true; };
  const auto reply = http_send(client, request, discard);
  // A reply whose body broke off still succeeds here, and a failure is always named by
  // classify_http_error, with no caller choice.
  if (!reply) return std::unexpected(classify_http_error(reply.error()));
  return {};
}

}  // namespace lumen
