#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "core/error_kind.hpp"

namespace lumen {

// An error body longer than this is judged as if it were empty.
inline constexpr std::size_t kErrorBodyCap = 10'485'760;

// The request ended without an HTTP status.
struct TransportFailure {};

// The request got a status of 400 or above.
struct ErrorStatus {
  long status = 0;
  std::optional<std::string> body;  // absent when it could not be read; may exceed the cap
};

using HttpFailure = std::variant<TransportFailure, ErrorStatus>;

ErrorKind classify_http_error(const HttpFailure& failure);

// classify_http_error for a request about one named file, where a 404 means the file is gone.
ErrorKind classify_file_request_error(const HttpFailure& failure);

}  // namespace lumen
