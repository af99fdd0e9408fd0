#pragma once

#include <cstdint>

#include "src/host/command_result.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// The browser sign-in listener (answers its port) and the usage ping.
CommandResult<std::uint64_t> start_auth_loopback(const AppHandle& app);
CommandResult<Null> send_telemetry_ping();

}  // namespace lumen
