#pragma once

#include <expected>
#include <string>
#include <vector>

#include "src/shell/app_handle.hpp"
#include "src/shell/tray.hpp"
#include "src/shell/window.hpp"

namespace lumen {

// The start came from the autostart entry at sign-in ("--autostart-hidden").
bool started_at_sign_in(const std::vector<std::string>& args);

// The setup hook: hides the window for a start at sign-in, registers the four managed
// states and puts the program into the notification area. An error is fatal to the shell.
std::expected<void, std::string> setup_app(const AppHandle& app);

// Where a tray host was present at start, closing any window hides it instead and the process
// goes on; without one the close goes ahead and ends the program.
void on_main_window_event(const AppHandle& app, Window& window, WindowEvent& event);

// "show" brings window "main" back, "quit" ends the program with code 0.
void on_tray_menu_event(const AppHandle& app, const MenuEvent& event);

// A released left click on the icon brings window "main" back; nothing else does anything.
void on_tray_icon_event(const AppHandle& app, const TrayIconEvent& event);

// Unminimizes, shows and focuses the window, ignoring every failure.
void show_main_window(Window& window);

// show_main_window on window "main", when there is one.
void show_window_labelled_main(const AppHandle& app);

// The notification area's menu: "Open Lumenhold Drive" and "Quit".
Menu tray_menu();

}  // namespace lumen
