#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/shell/app_handle.hpp"

namespace lumen {

enum class XferState { running, done, failed };

std::string xfer_state_name(XferState state);

// The payload of one "xfer-progress" event.
struct XferProgress {
  std::string id;
  std::string name;
  std::string kind;  // "upload" or "download"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  XferState state = XferState::running;
  std::optional<std::string> error;  // an error kind's name when failed
};

// The wire form written by the transfer commands: keys in field order.
nlohmann::ordered_json xfer_progress_json(const XferProgress& progress);

// Emits "xfer-progress"; a failed emit is dropped.
void emit_xfer_progress(const AppHandle& app, const XferProgress& progress);

// One transfer's progress callback state. Belongs to one transfer on one thread.
struct XferProgressCtx {
  AppHandle app;
  std::string id;
  std::string name;
  std::uint64_t last_emitted = 0;
};

// Throttled "running" events: at most one per MiB moved, plus done == total (uploads always;
// downloads only when the length is known).
// Whether an upload's progress report passes the throttle: done == total, or at least a MiB
// beyond the last report.
bool upload_progress_due(const XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total);
void emit_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total);
void emit_download_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total);

// The last component of a path that names a file or folder (only "/" separates here: "\" and
// ":" are ordinary characters of a name; trailing separators and "." components are passed
// over); none for a root, ".." or "".
std::optional<std::string_view> last_normal_component(std::string_view path);

// The name shown for a transfer of a local path: its last normal component, or the whole path
// when it has none.
std::string transfer_display_name(std::string_view path);

// Transfer ids.
inline std::string download_transfer_id(std::string_view file_id) { return "dn:" + std::string(file_id); }
inline std::string upload_transfer_id(std::string_view path) { return "up:" + std::string(path); }

}  // namespace lumen
