#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/backups/store.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// backups.json in the configuration folder ("." when that cannot be resolved); the folder
// is created when missing.
std::filesystem::path backups_path(const AppHandle& app);

// Reads backups.json once at start, with the latest run figures beside it. Never fails: a
// missing, unreadable or invalid file gives an empty store. An invalid file is copied aside
// first, so the first save cannot lose it.
Store load_backups(const AppHandle& app);

// Replaces backups.json with the store, the run figures first. Failures are ignored: the
// caller's in-memory store keeps the change and the next save writes it again. Called with the
// state's lock held.
void save_backups(const AppHandle& app, Store& store);

// Saves a change of the sources' run figures and nothing else: the figures alone, or the whole
// store when backups.json may lack an earlier change.
void save_run_figures(const AppHandle& app, Store& store);

// The file's text and its strict reader.
std::string backups_json_text(const Store& store);
std::expected<Store, std::string> parse_backups_json(std::string_view text);

}  // namespace lumen
