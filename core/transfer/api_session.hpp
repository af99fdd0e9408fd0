#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_call.hpp"
#include "core/error_kind.hpp"
#include "core/http_client.hpp"
#include "core/retry.hpp"

namespace lumen {

// What the requests of one transfer share: its HTTP client instance, the API base, the bearer
// value and the pause between attempts. Made at the start of the call, gone at its end.
struct ApiSession {
  HttpClient client;
  std::string_view base;
  std::string bearer;
  const RetrySleep& sleep;
  // How a failed post is named: a session about one named file may tell its absence apart.
  ClassifyFailure classify = classify_http_error;

  // A POST of a JSON body to the API as one step under with_retry; every attempt builds its
  // request anew. The reply is decoded with decode.
  template <class Decoder>
  auto post(std::string_view path, const std::string& body, Decoder decode) {
    return with_retry(
        [&] {
          return fetch_record(client, api_request(HttpMethod::post, base, path, bearer, body), decode, classify);
        },
        sleep);
  }

  // The same, when only the status of the reply counts.
  std::expected<void, ErrorKind> post_unread(std::string_view path, const std::string& body) {
    return with_retry([&] { return send_unread(client, api_request(HttpMethod::post, base, path, bearer, body)); },
                      sleep);
  }
};

std::expected<ApiSession, ErrorKind> open_session(std::string_view base, std::string_view token,
                                                  const RetrySleep& sleep);

// The body that announces a new file: to the upload URL and to the multipart create call.
std::string new_file_body(const std::optional<std::string>& folderId, std::string_view mime, std::string_view name,
                          std::uint64_t size);

}  // namespace lumen
