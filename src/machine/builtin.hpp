/*
 * Declares the built-in machine commands and the files-on-demand status record, whose record_json
 * lets reply_json write it as an object with its four keys in declared order.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "src/host/command_result.hpp"

namespace lumen {

// The files-on-demand status: nothing of it exists on this platform.
struct FpStatus {
  bool registered = false;
  bool user_enabled = false;
  bool disconnected = false;
  bool supported = false;
};

inline nlohmann::ordered_json record_json(const FpStatus& status) {
  return {{"registered", status.registered},
          {"user_enabled", status.user_enabled},
          {"disconnected", status.disconnected},
          {"supported", status.supported}};
}

// The error each files-on-demand action returns on this platform.
inline constexpr const char* kFilesOnDemandText = "Files on demand is a macOS feature.";

CommandResult<bool> path_exists(std::string path);
CommandResult<FpStatus> fp_status();
CommandResult<Null> fp_register();
CommandResult<Null> fp_unregister();
CommandResult<Null> fp_open_settings();

}  // namespace lumen
