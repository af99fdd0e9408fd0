#pragma once

#include <expected>
#include <string>

namespace lumen {

// The reply of a command that answers JSON null.
struct Null {};

// What every command body returns: its reply value, or one error text that reaches the
// page unchanged as a plain string.
template <class T>
using CommandResult = std::expected<T, std::string>;

}  // namespace lumen
