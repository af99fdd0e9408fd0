#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/app_handle.hpp"
#include "src/shell/responder.hpp"

namespace lumen {

// A payload the page sent as raw bytes instead of JSON; no JSON argument decodes from it.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<nlohmann::json, RawBytes>;

// One call from the page, as the shell delivers it.
struct Invocation {
  std::string cmd;     // compared byte for byte
  Payload payload;     // normally an object of named arguments
  AppHandle app;       // of the calling window
  Responder responder; // accepts exactly one outcome
};

// The call's named arguments; an empty object when the payload is not a JSON object.
inline const nlohmann::json& call_arguments(const Invocation& call) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  return json != nullptr && json->is_object() ? *json : kEmpty;
}

}  // namespace lumen
