/*
 * Builds and sends the usage ping. os_info reads the kernel's name and release through uname,
 * telemetry_ping_body joins them with the app version, the architecture and the install id in a
 * fixed key order, and telemetry_ping posts the dumped JSON and ignores the reply.
 */
#include "src/machine/telemetry.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>

#include "core/http_client.hpp"
#include "core/utf8.hpp"
#include "src/machine/build_info.hpp"
#include "src/machine/install_id.hpp"

namespace lumen {
namespace {

#if defined(__x86_64__)
// The architecture is fixed at compile time from the target's predefined macros.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

struct OsInfo {
  std::string name;     // the kernel's name in lower case, e.g. "linux"
  std::string version;  // the kernel's release; empty when unknown
};

OsInfo os_info() {
  utsname names{};
  // If uname fails, the name falls back to "linux" with an empty release, so the body still has
  // all six keys.
  if (::uname(&names) != 0) return {"linux", ""};
  std::string name = lossy_utf8(names.sysname);
  // Each byte goes through unsigned char so tolower never sees a negative value; "Linux" becomes
  // "linux".
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return {name, lossy_utf8(names.release)};
}

}  // namespace

nlohmann::ordered_json telemetry_ping_body() {
  const OsInfo os = os_info();
  return {{"app", "drive"},
          {"appVersion", app_version()},
          {"arch", kArch},
          {"installId", install_id()},
          {"os", os.name},
          {"osVersion", os.version}};
}

void telemetry_ping(const std::string& base) {
  auto client = make_http_client();
  // Without a client there is no ping and nothing is reported.
  if (!client) return;
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = base + "/public/telemetry/ping";
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = telemetry_ping_body().dump();
  // Six seconds bound how long the calling thread stays blocked.
  request.deadline = std::chrono::seconds(6);
  (void)http_send(*client, request, BodySink{});
}

}  // namespace lumen
