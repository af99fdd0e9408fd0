#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "src/shell/invocation.hpp"

namespace lumen::gtk {

// Why an argument cannot be read: it holds text which is not valid (a lone UTF-16 surrogate), or
// it nests deeper than the bridge reads.
enum class ArgsFault { invalid_text, too_deep };

// The top-level argument that cannot be read, and why.
struct UnreadableArgs {
  std::string key;
  ArgsFault fault = ArgsFault::invalid_text;
};

// One message of the bridge: {key, id, cmd, args} or {key, id, cmd, raw}.
struct BridgeCall {
  std::string key;
  std::uint64_t id = 0;
  std::string cmd;
  std::expected<Payload, UnreadableArgs> payload;
};

// Reads a message of the bridge. None when it cannot be read at all: then there is no id to
// answer. Arguments that are not valid text or nest too deep still give a call, so that it can be
// refused saying which.
std::optional<BridgeCall> read_bridge_call(JSCValue* message);

}  // namespace lumen::gtk
