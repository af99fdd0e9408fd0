#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/backups/store.hpp"

namespace lumen {

// The figures of each source's last run (lastRun, fileCount, byteSize) are also kept in a small
// file of their own beside backups.json, so that a run that recorded nothing new rewrites those
// few bytes instead of the whole index. backups.json keeps the figures of its own last write,
// which is all an earlier version reads.

// The figures file that lies beside backups.json at `backups`.
std::filesystem::path run_figures_path(const std::filesystem::path& backups);

// The file's text: the figures of every source whose sent state names its account.
std::string run_figures_text(const Store& store);

// Takes each source's figures from the text where they are the same account's and not older
// than the store's own; a text that is not a figures file changes nothing.
void apply_run_figures(Store& store, std::string_view text);

}  // namespace lumen
