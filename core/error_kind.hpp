#pragma once

#include <string_view>

namespace lumen {

// The kind of a failed core-library call. The order is fixed; callers report the name.
enum class ErrorKind {
  io,              // a local file or folder could not be used
  network,         // no HTTP status was received; the only kind that is retried
  server,          // an unnamed error status, or a reply that does not decode
  unauthorized,    // 401
  verify_email,    // 403
  quota_exceeded,  // an error reply that mentions exceeding
  too_large,       // 400, or a single-request upload above 5 GiB
  not_found,       // 404 from a request about one named file; only a replacement asks for it
};

std::string_view error_kind_name(ErrorKind kind);

}  // namespace lumen
