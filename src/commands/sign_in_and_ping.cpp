/*
 * Sign-in loopback and telemetry ping bodies; both only answer not_available().
 */
#include "src/commands/sign_in_and_ping.hpp"

namespace lumen {

CommandResult<std::uint64_t> start_auth_loopback(const AppHandle&) { return not_available(); }
CommandResult<Null> send_telemetry_ping() { return not_available(); }

}  // namespace lumen
