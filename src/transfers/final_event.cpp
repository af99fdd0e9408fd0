/*
 * Builds the last progress event of a transfer, done or failed, and emits it through
 * emit_xfer_progress.
 */
#include "src/transfers/final_event.hpp"

#include "src/transfers/progress.hpp"

namespace lumen {

void emit_transfer_done(const AppHandle& app, std::string id, std::string name, const char* kind, std::uint64_t done,
                        std::uint64_t total) {
  emit_xfer_progress(app,
                     XferProgress{std::move(id), std::move(name), kind, done, total, XferState::done, std::nullopt});
}

void emit_transfer_failed(const AppHandle& app, std::string id, std::string name, const char* kind, ErrorKind error) {
  // The error field holds the kind's name; a failed event reports no byte counts.
  emit_xfer_progress(app, XferProgress{std::move(id), std::move(name), kind, 0, 0, XferState::failed,
                                       std::string(error_kind_name(error))});
}

}  // namespace lumen
