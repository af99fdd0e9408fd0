/*
 * Resolves the user's home, configuration, data and temporary folders from environment variables,
 * falling back to the XDG defaults below home; nothing is created or checked on disk.
 */
#include "platform/env.hpp"

#include <cstdlib>
#include <string_view>

namespace lumen::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so HOME="" gives no home rather than a relative path.
  if (value == nullptr || std::string_view(value).empty()) return std::nullopt;
  return std::filesystem::path(value);
}

// An XDG base folder: the variable when it holds an absolute path, else a folder below home.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* below_home) {
  // A relative XDG value is ignored, so XDG_CONFIG_HOME=cfg falls back to $HOME/.config.
  if (auto dir = env_path(variable); dir && dir->is_absolute()) return dir;
  if (auto home = home_dir()) return *home / below_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() { return env_path("HOME"); }

std::optional<std::filesystem::path> config_dir() {
  if (auto base = xdg_dir("XDG_CONFIG_HOME", ".config")) return *base / kAppIdentifier;
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir() {
  if (auto base = xdg_dir("XDG_DATA_HOME", ".local/share")) return *base / "Lumenhold Drive";
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  // TMPDIR is taken as given, relative or not.
  if (auto dir = env_path("TMPDIR")) return *dir;
  return "/tmp";
}

}  // namespace lumen::platform
