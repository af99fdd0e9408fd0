#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "src/shell/app_handle.hpp"
#include "src/shell/builder.hpp"
#include "src/shell/page_channel.hpp"
#include "src/shell/updater/updater_plugin.hpp"

namespace lumen::gtk {

class MainWindow;

// Everything the running shell holds. One per process, created before the loop starts and
// never destroyed: the process ends without tearing it down. Main thread only, except
// where a member says otherwise.
struct Shell {
  ShellBuilder builder;
  config::AppContext context;
  std::vector<std::string> args;
  bool automation = false;
  PageChannel channel;  // the page load that calls and answers belong to
  std::shared_ptr<AppCore> core;
  std::shared_ptr<MainWindow> main_window;
  std::shared_ptr<UpdaterState> updater;  // the updater plugin's offers and downloads
  std::vector<GObject*> kept;  // tray objects the shell keeps alive until the process ends
  int exit_code = 0;
  bool tray_host_present = false;  // seen when the tray was built; decides what a close does
  bool exit_hook_ran = false;
  bool drop_pending = false;

  AppHandle handle() const { return AppHandle(core); }
};

// Runs the host's exit hook, once per process, whichever way the program ends.
void run_exit_hook(Shell& shell);

// Runs `work` on the main loop; callable from any thread.
void post_to_main(std::function<void()> work);

// Creates window "main" with its web view as the context describes; does not show it yet.
std::shared_ptr<MainWindow> create_main_window(Shell& shell);

// The lumen:// scheme serving the asset set with the security policy.
void register_asset_scheme(Shell& shell, WebKitWebContext* context);

// Page → host: one message of the bridge. Host → page: answers and events.
void connect_ipc(Shell& shell, WebKitUserContentManager* manager, WebKitWebView* view);
void deliver_event(Shell& shell, const std::string& event, const std::string& payload_json);

// Window "main" shows only the app's own pages and opens no other window; its frames show only
// PDF previews from the object store, and the web view downloads nothing by itself.
void keep_on_app(WebKitWebContext* context, WebKitWebView* view);

// The updater plugin's state from the configuration, for the program file now running.
std::shared_ptr<UpdaterState> make_updater_state(const config::AppContext& context);

// The shell's own commands ("plugin:…"), run after the permission check.
void run_plugin_command(Shell& shell, Invocation call);

// Desktop notifications of the page; silently nothing without a session bus.
void connect_notifications(Shell& shell, WebKitWebContext* context, WebKitWebView* view);

// Files dropped on the window reach the page as events.
void connect_file_drops(Shell& shell, WebKitWebView* view);

// Lets WebKitWebDriver drive window "main".
void enable_automation(Shell& shell, WebKitWebContext* context);

// The notification area icon.
std::expected<void, std::string> build_status_icon(Shell& shell, TraySettings settings);

}  // namespace lumen::gtk
