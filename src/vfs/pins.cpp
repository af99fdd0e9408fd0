#include "src/vfs/pins.hpp"

#include <sys/stat.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_file.hpp"

namespace lumen {
namespace {

// Held for the whole of one read-change-write of pins.json; no other lock is taken inside it.
std::mutex& pins_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<PinSet> pins_from_text(const std::string& text) {
  // Strict: no comments; after the value only spaces, tabs, CR and LF, as the parser allows.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  PinSet pins;
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    pins.insert(element.get<std::string>());
  }
  return pins;
}

}  // namespace

std::expected<std::filesystem::path, std::string> pins_path() {
  const auto data = platform::app_data_dir();
  if (!data) return std::unexpected(std::string("no local app data folder"));
  return *data / "pins.json";
}

PinSet load_pins() {
  const auto path = pins_path();
  if (!path) return {};
  const auto text = platform::read_utf8_file(*path);
  if (!text) return {};
  return pins_from_text(*text).value_or(PinSet{});
}

std::expected<void, std::string> save_pins(const PinSet& pins) {
  const auto path = pins_path();
  if (!path) return std::unexpected(path.error());
  platform::make_private_folder(path->parent_path());
  return platform::write_private_file(*path, nlohmann::json(pins).dump());
}

std::expected<void, std::string> change_pins(const std::function<void(PinSet&)>& change) {
  const std::lock_guard lock(pins_file_mutex());
  PinSet pins = load_pins();
  change(pins);
  return save_pins(pins);
}

}  // namespace lumen
