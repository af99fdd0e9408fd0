/*
 * Implements the AppHandle calls that go through the shared AppCore: emit checks the event name
 * and passes compact JSON to the event sink, while the window, argument and exit calls forward to
 * the shell host and fall back to none, empty or nothing when no host is set.
 */
#include "src/shell/app_handle.hpp"

#include <algorithm>

#include "src/shell/json_text.hpp"

namespace lumen {

bool is_valid_event_name(std::string_view event) {
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  };
  return !event.empty() && std::all_of(event.begin(), event.end(), allowed);
}

std::expected<void, std::string> AppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  if (!is_valid_event_name(event)) {
    return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  // With no sink set, an emit with a valid name succeeds and delivers nothing.
  if (core_->events) core_->events(std::string(event), compact_json(payload));
  return {};
}

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  return core_->host ? core_->host->window(label) : nullptr;
}

std::vector<std::string> AppHandle::args() const {
  return core_->host ? core_->host->args() : std::vector<std::string>{};
}

void AppHandle::request_exit(int code) const {
  if (core_->host) core_->host->request_exit(code);
}

}  // namespace lumen
