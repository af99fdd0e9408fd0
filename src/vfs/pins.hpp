#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace lumen {

// Pinned file ids, kept in app_data_dir/pins.json as one compact JSON array of strings.
using PinSet = std::set<std::string, std::less<>>;

// app_data_dir/pins.json, or "no local app data folder".
std::expected<std::filesystem::path, std::string> pins_path();

// The pins on disk; empty when the file is missing or is not exactly one JSON array of strings
// (white space may follow it).
PinSet load_pins();

// Replaces pins.json whole, so a crash leaves the old list or the new one.
std::expected<void, std::string> save_pins(const PinSet& pins);

// Reads, changes and writes pins.json under one process-wide lock, so two pin commands at once
// each see the other's change. The lock is never held across a download.
std::expected<void, std::string> change_pins(const std::function<void(PinSet&)>& change);

}  // namespace lumen
