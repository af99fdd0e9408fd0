#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "src/shell/invocation.hpp"

namespace lumen::gtk {

// The top-level argument that holds text which is not valid (a lone UTF-16 surrogate).
struct InvalidText {
  std::string key;
};

// One message of the bridge: {key, id, cmd, args} or {key, id, cmd, raw}.
struct BridgeCall {
  std::string key;
  std::uint64_t id = 0;
  std::string cmd;
  std::expected<Payload, InvalidText> payload;
};

// Reads a message of the bridge. None when it cannot be read at all: then there is no id to
// answer. Arguments that are not valid text still give a call, so that it can be refused.
std::optional<BridgeCall> read_bridge_call(JSCValue* message);

}  // namespace lumen::gtk
