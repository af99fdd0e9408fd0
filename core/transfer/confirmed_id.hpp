#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"

namespace lumen {

// The new file's id from a confirming reply: its "id" when the reply is an object whose "id" is
// one string, else the empty text. A body that is not JSON gives server.
std::expected<std::string, ErrorKind> confirmed_id(std::string_view body);

}  // namespace lumen
