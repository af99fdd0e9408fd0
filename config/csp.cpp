#include "config/csp.hpp"

#include <array>

#ifndef LUMEN_OBJECT_SOURCE
#error "LUMEN_OBJECT_SOURCE must be defined by the build"
#endif

namespace lumen::config {

std::string object_storage_source() { return LUMEN_OBJECT_SOURCE; }

std::string api_origin(std::string_view api_base) {
  const auto scheme_end = api_base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(api_base);
  const auto path_start = api_base.find('/', scheme_end + 3);
  return std::string(api_base.substr(0, path_start));
}

std::string content_security_policy(std::string_view api_base) {
  return content_security_policy(api_base, object_storage_source());
}

std::string content_security_policy(std::string_view api_base, std::string_view object_source) {
  const std::string objects(object_source);
  const std::array<std::string, 11> directives = {
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: " + objects,
      "media-src 'self' " + objects,
      "frame-src " + objects,
      "font-src 'self'",
      "connect-src 'self' ipc: " + std::string(kIpcOrigin) + " " + api_origin(api_base),
      "object-src 'none'",
      "base-uri 'self'",
      "frame-ancestors 'none'",
  };
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

}  // namespace lumen::config
