#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumen {

class AppHandle;

// An image as encoded bytes (PNG).
struct Icon {
  std::vector<std::uint8_t> png;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;
};

// A menu item was chosen; only its id is reported.
struct MenuEvent {
  std::string id;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

// A pointer event on the tray icon.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };

  Kind kind;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

struct TraySettings {
  std::optional<std::string> id;
  Icon icon;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = true;
  std::function<void(const AppHandle&, const MenuEvent&)> on_menu_event;
  std::function<void(const AppHandle&, const TrayIconEvent&)> on_icon_event;
};

}  // namespace lumen
