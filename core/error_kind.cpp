/*
 * Gives each ErrorKind the name callers report.
 */
#include "core/error_kind.hpp"

namespace lumen {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::io: return "io";
    case ErrorKind::network: return "network";
    case ErrorKind::server: return "server";
    case ErrorKind::unauthorized: return "unauthorized";
    case ErrorKind::verify_email: return "verify_email";
    case ErrorKind::quota_exceeded: return "quota_exceeded";
    case ErrorKind::too_large: return "too_large";
    case ErrorKind::not_found: return "not_found";
  }
  // Reached only for a value outside the enumerators; such a value is reported as server.
  return "server";
}

}  // namespace lumen
