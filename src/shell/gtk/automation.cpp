/*
 * Lets WebDriver drive the app in automation mode: enable_automation allows automation on the web
 * context, and each session that starts is labelled with the package's name and version. Any
 * browsing context the session asks for resolves to the main window's existing view. The Shell is
 * passed by address as signal data, so it must outlive the context.
 */
#include <string>

#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/shell.hpp"

namespace lumen::gtk {
namespace {

// WebDriver's browsing context is the real window "main", never a new one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->main_window->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(shell.context.package.name).c_str());
  const auto& version = shell.context.package.version;
  // The version fields are cast because WebKit takes each part as a guint64.
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // This is connected once per session with the same Shell, so every session's requests land in
  // the one main window.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &shell);
}

}  // namespace

void enable_automation(Shell& shell, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
}

}  // namespace lumen::gtk
