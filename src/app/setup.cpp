/*
 * Sets up start-up and the notification area: setup_app hides the main window for a start at
 * sign-in, registers the managed states, then builds the tray icon, whose menu and click handlers
 * lead to show_window_labelled_main or an exit request. on_main_window_event turns a close into a
 * hide when a tray host is present. The states are registered before the host and icon are looked
 * up, so they are managed even when setup_app returns an error.
 */
#include "src/app/setup.hpp"

#include <algorithm>
#include <memory>

#include "src/backups/backups_file.hpp"
#include "src/host/states.hpp"

namespace lumen {
namespace {

constexpr std::string_view kMainLabel = "main";

void hide_for_autostart(const AppHandle& app) {
  if (!started_at_sign_in(app.args())) return;
  // A missing "main" window and a failed hide are both ignored.
  if (auto window = app.get_window(kMainLabel)) (void)window->hide();
}

void register_states(const AppHandle& app) {
  // backups.json is read here, once at setup.
  app.manage(std::make_shared<BackupState>(load_backups(app)));
  app.manage(std::make_shared<VdriveState>());
  app.manage(std::make_shared<VfsState>());
  app.manage(std::make_shared<TokenState>());
}

}  // namespace

bool started_at_sign_in(const std::vector<std::string>& args) {
  // Matches whole arguments only; "--autostart-hidden=1" would not count.
  return std::find(args.begin(), args.end(), "--autostart-hidden") != args.end();
}

Menu tray_menu() {
  // The ids "show" and "quit" must match those tested in on_tray_menu_event.
  return Menu{{MenuItem{"show", "Open Lumenhold Drive", true, std::nullopt}, MenuItem{"quit", "Quit", true, std::nullopt}}};
}

std::expected<void, std::string> setup_app(const AppHandle& app) {
  hide_for_autostart(app);
  register_states(app);
  ShellHost* host = app.host();
  if (host == nullptr) return std::unexpected(std::string("the shell is not running"));
  auto icon = host->default_window_icon();
  if (!icon) return std::unexpected(std::string("the application context has no default window icon"));
  TraySettings tray{
      .id = std::nullopt,
      .icon = std::move(*icon),
      .tooltip = "Lumenhold Drive",
      .menu = tray_menu(),
      .menu_on_left_click = false,
      .on_menu_event = on_tray_menu_event,
      .on_icon_event = on_tray_icon_event,
  };
  return host->build_tray(std::move(tray));
}

void on_main_window_event(const AppHandle& app, Window& window, WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::close_requested) return;
  // With no tray host there is no icon to bring a hidden window back or to quit from, so the
  // close ends the program. A host that appears later counts from the next start.
  const ShellHost* host = app.host();
  // Without a host or a tray host, returning without prevent_close lets the close go ahead.
  if (host == nullptr || !host->tray_host_present()) return;
  (void)window.hide();
  event.prevent_close();
}

void on_tray_menu_event(const AppHandle& app, const MenuEvent& event) {
  if (event.id == "show") {
    show_window_labelled_main(app);
  } else if (event.id == "quit") {
    app.request_exit(0);
  }
}

void on_tray_icon_event(const AppHandle& app, const TrayIconEvent& event) {
  // Only the release of the left button counts, so one click shows the window once rather than on
  // both press and release.
  if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left && event.state == ButtonState::up) {
    show_window_labelled_main(app);
  }
}

void show_window_labelled_main(const AppHandle& app) {
  if (auto window = app.get_window(kMainLabel)) show_main_window(*window);
}

// Unminimized first, so that show and focus act on a restored window.
void show_main_window(Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

}  // namespace lumen
