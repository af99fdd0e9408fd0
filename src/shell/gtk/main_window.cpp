#include "src/shell/gtk/main_window.hpp"

#include <string>

#include "platform/env.hpp"
#include "platform/private_folder.hpp"
#include "src/shell/gtk/page_scripts.hpp"
#include "src/shell/gtk/shell.hpp"

namespace lumen::gtk {
namespace {

void dispatch_window_event(Shell& shell, Window& window, WindowEvent& event) {
  const AppHandle app = shell.handle();
  for (auto& listener : shell.builder.window_listeners) listener(app, window, event);
}

// Ctrl+Q quits whatever has the focus, also where no tray offers Quit. The window sees keys
// before its web view does.
gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer data) {
  const bool control = (key->state & GDK_CONTROL_MASK) != 0;
  if (!control || (key->keyval != GDK_KEY_q && key->keyval != GDK_KEY_Q)) return FALSE;
  static_cast<Shell*>(data)->core->host->request_exit(0);
  return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Shell*>(data)->main_window->request_close();
  return TRUE;  // request_close decided what happens to the window
}

gboolean on_button_press(GtkWidget*, GdkEventButton* press, gpointer data) {
  static_cast<Shell*>(data)->main_window->remember_press(*press);
  return FALSE;
}

// Only the top frame of the app's own pages gets the bridge; any other page that might load
// finds no way to the host.
void inject_page_scripts(WebKitUserContentManager* manager) {
  static const gchar* const app_pages[] = {"lumen://app/*", nullptr};
  for (const std::string_view source : {ipc_bridge_script(), window_controls_script()}) {
    WebKitUserScript* script =
        webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

// Persistent storage for the page (local storage, caches) below the application's data folder,
// in folders of this user alone: they hold what the page keeps of the user's account.
WebKitWebContext* make_web_context() {
  const auto data = platform::private_data_dir();
  if (!data) return webkit_web_context_new();
  for (const char* folder : {"webview", "webview-cache"}) platform::make_private_folder(*data / folder);
  const std::string base = (*data / "webview").string();
  const std::string cache = (*data / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

WebKitWebView* make_web_view(Shell& shell, WebKitWebContext* context, WebKitUserContentManager* manager) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A page may not read or write the clipboard by itself; the app copies text on a click, which
  // needs no such leave.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // A page brought back from the cache would hold the channel key of its first load, which
  // the host no longer accepts; going back loads it afresh instead.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // In compositing mode the web process kept the decoded pictures of the last page that showed
  // them, several MiB each, long after the page was left: about 1 GiB after Photos with 40
  // pictures, against about 330 MiB when the page is painted directly.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, "settings", settings, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  return view;
}

}  // namespace

std::shared_ptr<MainWindow> create_main_window(Shell& shell) {
  const auto& config = shell.context.window;
  WebKitWebContext* context = make_web_context();
  register_asset_scheme(shell, context);
  if (shell.automation) enable_automation(shell, context);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  inject_page_scripts(manager);
  WebKitWebView* view = make_web_view(shell, context, manager);
  connect_ipc(shell, manager, view);
  keep_on_app(context, view);
  connect_notifications(shell, context, view);
  if (config.drag_drop_enabled) connect_file_drops(shell, view);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, config.focus ? TRUE : FALSE);
  if (config.maximized) gtk_window_maximize(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto main_window = std::make_shared<MainWindow>(shell, window, view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &shell);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), &shell);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);

  const std::string start = "lumen://app/" + std::string(config.url);
  webkit_web_view_load_uri(view, start.c_str());
  gtk_widget_show(GTK_WIDGET(view));
  return main_window;
}

MainWindow::MainWindow(Shell& shell, GtkWindow* window, WebKitWebView* view)
    : shell_(shell), window_(window), view_(view) {}

WindowOutcome MainWindow::hide() {
  if (!shown_ && !gtk_widget_get_visible(GTK_WIDGET(window_))) hidden_before_shown_ = true;
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

WindowOutcome MainWindow::show() {
  shown_ = true;
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

WindowOutcome MainWindow::unminimize() {
  gtk_window_deiconify(window_);
  return {};
}

WindowOutcome MainWindow::set_focus() {
  gtk_window_present(window_);
  return {};
}

WindowOutcome MainWindow::minimize() {
  gtk_window_iconify(window_);
  return {};
}

WindowOutcome MainWindow::maximize() {
  gtk_window_maximize(window_);
  return {};
}

WindowOutcome MainWindow::unmaximize() {
  gtk_window_unmaximize(window_);
  return {};
}

WindowOutcome MainWindow::toggle_maximize() { return is_maximized() ? unmaximize() : maximize(); }

void MainWindow::request_close() {
  WindowEvent event{WindowEvent::Kind::close_requested};
  dispatch_window_event(shell_, *this, event);
  if (event.close_prevented) return;
  gtk_widget_hide(GTK_WIDGET(window_));
  WindowEvent destroyed{WindowEvent::Kind::destroyed};
  dispatch_window_event(shell_, *this, destroyed);
  shell_.exit_code = 0;
  gtk_main_quit();
}

WindowOutcome MainWindow::start_dragging() {
  if (!has_press_) return std::unexpected(std::string("no mouse button is pressed on the window"));
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                             static_cast<gint>(last_press_.y_root), last_press_.time);
  return {};
}

bool MainWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

bool MainWindow::is_maximized() const { return gtk_window_is_maximized(window_) != FALSE; }

void MainWindow::remember_press(const GdkEventButton& press) {
  last_press_ = press;
  has_press_ = true;
}

}  // namespace lumen::gtk
