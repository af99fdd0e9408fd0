#include "core/http_error.hpp"

#include <string_view>

namespace lumen {
namespace {

// The words looked for are ASCII, and no other character lower-cases to one of their letters;
// invalid UTF-8 never swallows an ASCII byte. So lowering ASCII bytes in place gives the same
// answers as decoding lossily and lowering all of Unicode.
std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string judged_text(const ErrorStatus& reply) {
  if (!reply.body || reply.body->size() > kErrorBodyCap) return {};
  return lowered_ascii(*reply.body);
}

bool mentions(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

ErrorKind classify_status(const ErrorStatus& reply) {
  const std::string text = judged_text(reply);
  switch (reply.status) {
    case 400:
      if (mentions(text, "large")) return ErrorKind::too_large;
      return mentions(text, "exceed") ? ErrorKind::quota_exceeded : ErrorKind::too_large;
    case 401: return ErrorKind::unauthorized;
    case 403: return ErrorKind::verify_email;
    default: return mentions(text, "exceed") ? ErrorKind::quota_exceeded : ErrorKind::server;
  }
}

}  // namespace

ErrorKind classify_http_error(const HttpFailure& failure) {
  if (const auto* reply = std::get_if<ErrorStatus>(&failure)) return classify_status(*reply);
  return ErrorKind::network;
}

ErrorKind classify_file_request_error(const HttpFailure& failure) {
  const auto* reply = std::get_if<ErrorStatus>(&failure);
  if (reply != nullptr && reply->status == 404) return ErrorKind::not_found;
  return classify_http_error(failure);
}

}  // namespace lumen
