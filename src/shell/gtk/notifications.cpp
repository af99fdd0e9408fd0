#include <libnotify/notify.h>

#include <string>

#include "src/shell/gtk/session_bus.hpp"
#include "src/shell/gtk/shell.hpp"

namespace lumen::gtk {
namespace {

bool own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && std::string_view(uri).starts_with("lumen://app/");
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer) {
  // Without a session bus notifications are dropped quietly.
  static const bool available = has_session_bus() && notify_init("Lumenhold Drive");
  // TRUE marks the signal as handled, so WebKit shows nothing of its own either way.
  if (!available) return TRUE;
  NotifyNotification* shown = notify_notification_new(webkit_notification_get_title(notification),
                                                      webkit_notification_get_body(notification), nullptr);
  notify_notification_show(shown, nullptr);
  g_object_unref(shown);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // FALSE leaves every other kind of permission request to WebKit's default handling.
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  if (own_page(view)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void on_initialize_permissions(WebKitWebContext* context, gpointer) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri("lumen://app/");
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

}  // namespace

void connect_notifications(Shell&, WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace lumen::gtk
