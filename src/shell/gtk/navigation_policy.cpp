#include <string_view>

#include "config/csp.hpp"
#include "src/shell/gtk/shell.hpp"

namespace lumen::gtk {
namespace {

// The only type a sub-frame may show: the preview frames PDF files, and a PDF runs no script
// of the page's making. Anything else from the object store is someone's upload.
constexpr std::string_view kFramedType = "application/pdf";

bool starts_with(const char* uri, std::string_view prefix) {
  return uri != nullptr && std::string_view(uri).starts_with(prefix);
}

bool is_app_page(const char* uri) { return starts_with(uri, "lumen://app/"); }

// WebKit shows a PDF in a frame of its own, with its built-in viewer from this scheme.
bool is_pdf_viewer(const char* uri) { return starts_with(uri, "webkit-pdfjs-viewer://pdfjs/"); }

// The object store the page's security policy names, whatever its scheme: the stand-in's is
// plain http.
bool is_object_store(const char* uri) {
  return uri != nullptr && config::source_admits(config::object_storage_source(), uri);
}

gboolean refuse(WebKitPolicyDecision* decision) {
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A navigation action does not tell whether it is the top frame's: the app's pages and the
// object store may be loaded, and the response decides what a frame may show.
gboolean decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_app_page(uri) || is_object_store(uri)) return FALSE;
  return refuse(WEBKIT_POLICY_DECISION(decision));
}

gboolean decide_response(WebKitResponsePolicyDecision* decision) {
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return is_app_page(uri) ? FALSE : refuse(WEBKIT_POLICY_DECISION(decision));
  }
  const char* type = webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(decision));
  if (is_object_store(uri) && type != nullptr && std::string_view(type) == kFramedType) return FALSE;
  if (is_pdf_viewer(uri)) return FALSE;
  return refuse(WEBKIT_POLICY_DECISION(decision));
}

// Outside links go through the open_url command, never through the window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    default:
      return refuse(decision);
  }
}

// The app saves files only through its own commands, which ask where; a download the web view
// starts by itself (a link with a download attribute, a response it cannot show) would write
// into the user's folders unasked.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

}  // namespace

void keep_on_app(WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace lumen::gtk
