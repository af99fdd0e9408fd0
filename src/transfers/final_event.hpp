#pragma once

#include <cstdint>
#include <string>

#include "core/error_kind.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// The event that ends one transfer; no event for its id follows from the same transfer.
void emit_transfer_done(const AppHandle& app, std::string id, std::string name, const char* kind, std::uint64_t done,
                        std::uint64_t total);
// A failure always reports 0 of 0 bytes, whatever had moved before it.
void emit_transfer_failed(const AppHandle& app, std::string id, std::string name, const char* kind, ErrorKind error);

}  // namespace lumen
