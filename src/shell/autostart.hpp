#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace lumen {

// Start with the system: an XDG autostart entry that runs this program with the plugin's
// launch arguments at sign-in.

// The entry's path: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart)/com.lumenhold.drive.desktop.
std::expected<std::filesystem::path, std::string> autostart_entry_path();

// The Exec value for an argument list, quoted as the Desktop Entry format requires.
std::string desktop_exec_value(const std::vector<std::string>& argv);

// The whole entry for a program path and its launch arguments.
std::string autostart_entry(const std::string& program, const std::vector<std::string>& launch_args);

std::expected<bool, std::string> autostart_is_enabled();
std::expected<void, std::string> autostart_enable(const std::vector<std::string>& launch_args);
std::expected<void, std::string> autostart_disable();

// The running program's own path.
std::expected<std::string, std::string> current_executable();

// Replaces the running program with a new start of `program` (by default the running image
// itself) with the same arguments. Returns only when that fails.
std::string restart_process(const std::vector<std::string>& args, const std::string& program = "/proc/self/exe");

}  // namespace lumen
