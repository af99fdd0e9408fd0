/*
 * Performs one blocking HTTP request with libcurl and gathers the status code and body into an
 * HttpReply. http_call owns the easy handle and the optional header list through unique_ptr
 * deleters, adds the JSON body and its content type only when a body is given, limits the transfer
 * to plain http with fixed timeouts, and streams the reply into reply.body through append_body.
 * The result is absent when no handle can be made or the transfer itself fails.
 */
#include "support/control_http.hpp"

#include <curl/curl.h>

#include <memory>

namespace lumen::testing::detail {
namespace {

// Returns the full byte count it was given; returning less would make curl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::optional<HttpReply> http_call(const std::string& method, const std::string& url,
                                   const std::string& body) {
  std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()};
  if (!curl) return std::nullopt;
  // The list stays owned here until after curl_easy_perform, because the handle keeps only a
  // pointer to it.
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  if (!body.empty()) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    // An explicit size makes curl send exactly body.size() bytes instead of measuring up to the
    // first zero byte.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  }
  HttpReply reply;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  // Keeps curl from using signals for its timeouts, which is needed when other threads are
  // running.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
  // A 4xx or 5xx answer still yields a reply; only a failed transfer yields nothing.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace lumen::testing::detail
