/*
 * Builds the web view's content security policy and tests URLs against its source expressions.
 * connect-src gets the API base cut to its origin. source_admits reads source and URL alike with
 * origin_of, then compares the scheme, the port with the scheme's default filled in, and the host,
 * either exactly or as a wildcard subdomain. The object-storage source is fixed by the build
 * through LUMEN_OBJECT_SOURCE.
 */
#include "config/csp.hpp"

#include <array>
#include <optional>

#ifndef LUMEN_OBJECT_SOURCE
#error "LUMEN_OBJECT_SOURCE must be defined by the build"
#endif

namespace lumen::config {

std::string object_storage_source() { return LUMEN_OBJECT_SOURCE; }

std::string api_origin(std::string_view api_base) {
  const auto scheme_end = api_base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(api_base);
  // The path starts at the first slash after "://". When there is none, substr up to npos keeps
  // the whole base, so only a path is ever cut and a port is kept.
  const auto path_start = api_base.find('/', scheme_end + 3);
  return std::string(api_base.substr(0, path_start));
}

namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;  // as written; empty when the address names none
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<Origin> origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  Origin origin{lower(url.substr(0, scheme_end)), "", ""};
  // A bracketed IPv6 host keeps its colons; the port follows the bracket.
  const auto host_end = authority.front() == '[' ? authority.find(']') : authority.rfind(':');
  if (authority.front() == '[' && host_end == std::string_view::npos) return std::nullopt;
  const auto colon = authority.find(':', host_end == std::string_view::npos ? authority.size() : host_end);
  origin.host = lower(authority.substr(0, colon));
  if (colon != std::string_view::npos) origin.port = std::string(authority.substr(colon + 1));
  // An empty port passes here; port_or_default later gives 443 for https and 80 for http.
  if (origin.host.empty() || origin.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return origin;
}

std::string port_or_default(const Origin& origin) {
  if (!origin.port.empty()) return origin.port;
  if (origin.scheme == "https") return "443";
  if (origin.scheme == "http") return "80";
  return "";
}

}  // namespace

bool source_admits(std::string_view source, std::string_view url) {
  const auto allowed = origin_of(source);
  const auto asked = origin_of(url);
  if (!allowed || !asked || allowed->scheme != asked->scheme) return false;
  if (port_or_default(*allowed) != port_or_default(*asked)) return false;
  // The parent keeps its leading dot and the asked host must be longer than it. So neither the
  // bare parent domain nor a name that merely ends in the same letters without the dot is
  // admitted.
  if (allowed->host.starts_with("*.")) {
    const std::string_view parent = std::string_view(allowed->host).substr(1);  // ".objects.lumenhold.cloud"
    return asked->host.size() > parent.size() && asked->host.ends_with(parent);
  }
  return allowed->host == asked->host;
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
  // Directives are joined in array order, with "; " between them and none after the last.
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

}  // namespace lumen::config
