#pragma once

#include <string>
#include <string_view>

namespace lumen::config {

// The object-storage provider's download domain; previews and media come from its subdomains.
inline constexpr std::string_view kObjectStorageSource = "https://*.objects.lumenhold.cloud";
// The shell's local IPC origin.
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// The origin (scheme, host and port) of an API base URL, e.g. "https://apis.lumenhold.cloud"
// for "https://apis.lumenhold.cloud/api". The base itself when it has no path.
std::string api_origin(std::string_view api_base);

// The object-storage source this build admits: kObjectStorageSource for the service, the
// stand-in's object store for builds against it, whose presigned URLs would otherwise be refused.
std::string object_storage_source();

// Whether `url` is one the source expression `source` of the policy admits ("https://*.host",
// "http://127.0.0.1:47801"): the same scheme, the host itself or, for "*.", one below it, and the
// same port (the scheme's default when the source names none). A URL with user information, or
// one that cannot be read, is never admitted.
bool source_admits(std::string_view source, std::string_view url);

// The web view's content security policy: eleven directives joined by "; ". connect-src
// names the API's origin as the build's API base gives it; img-src, media-src and frame-src
// name the object-storage source.
std::string content_security_policy(std::string_view api_base, std::string_view object_source);
std::string content_security_policy(std::string_view api_base);

}  // namespace lumen::config
