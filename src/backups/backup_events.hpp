#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/shell/app_handle.hpp"
#include "src/transfers/progress.hpp"

namespace lumen {

// The payload of "backup-status": one source's run as a whole.
struct BackupStatus {
  std::string id;
  // Whose cloud the run sends to: a run may end after its account signed out, and the next
  // account's page must not take its status for its own.
  std::string account;
  std::string state;  // "running", "done" or "error"
  std::uint64_t uploaded = 0;
  std::uint64_t scanned = 0;
  std::optional<std::string> error;  // an error kind's name with "error"; null otherwise
};

inline nlohmann::ordered_json record_json(const BackupStatus& status) {
  return {{"id", status.id},
          {"account", status.account},
          {"state", status.state},
          {"uploaded", status.uploaded},
          {"scanned", status.scanned},
          {"error", status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr)}};
}

// Emits "backup-status"; a failed emit is dropped.
void emit_backup_status(const AppHandle& app, const BackupStatus& status);

// The "xfer-progress" payload of a backup upload, keys in alphabetical order.
nlohmann::ordered_json backup_progress_json(const XferProgress& progress);

// Emits "xfer-progress" for a backup upload; a failed emit is dropped.
void emit_backup_progress(const AppHandle& app, const std::string& id, const std::string& name, std::uint64_t done,
                          std::uint64_t total, XferState state, std::optional<std::string> error);

// The progress of a backup run's row: "running" events through the upload throttle, none for
// the bytes last reported.
void on_backup_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total);

}  // namespace lumen
