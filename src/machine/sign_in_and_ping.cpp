#include "src/machine/sign_in_and_ping.hpp"

#include <system_error>
#include <thread>

#include "core/api_base.hpp"
#include "src/machine/auth_loopback.hpp"
#include "src/machine/signed_in_page.hpp"
#include "src/machine/telemetry.hpp"

namespace lumen {
namespace {

// The listener's callback: hands the redirect's full address to the page. An emit failure is dropped.
void on_auth_redirect(const AppHandle& app, const std::string& url) { (void)app.emit("browser-auth-callback", url); }

}  // namespace

CommandResult<std::uint64_t> start_auth_loopback(const AppHandle& app) {
  auto port = start_loopback_listener(std::string(SIGNED_IN_PAGE),
                                      [app](std::string url) { on_auth_redirect(app, url); });
  if (!port) return std::unexpected(port.error());
  return *port;
}

// No thread, no ping: the usage ping is worth nothing to the user, so this never fails.
CommandResult<Null> send_telemetry_ping() {
  try {
    std::thread([] { telemetry_ping(default_api_base()); }).detach();
  } catch (const std::system_error&) {
  }
  return Null{};
}

}  // namespace lumen
