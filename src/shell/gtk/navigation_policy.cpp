#include <string_view>

#include "src/shell/gtk/shell.hpp"

namespace lumen::gtk {
namespace {

bool starts_with(const char* uri, std::string_view prefix) {
  return uri != nullptr && std::string_view(uri).starts_with(prefix);
}

bool is_app_page(const char* uri) { return starts_with(uri, "lumen://app/"); }

gboolean refuse(WebKitPolicyDecision* decision) {
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A navigation action does not tell whether it is the top frame's. Sub-frames may load only
// what the page's security policy lets them, which is https, so anything else leaves the app
// only by leaving the top frame; an https load is judged on its response, which does tell.
gboolean decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_app_page(uri) || starts_with(uri, "https://")) return FALSE;
  return refuse(WEBKIT_POLICY_DECISION(decision));
}

gboolean decide_response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  if (is_app_page(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)))) return FALSE;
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

}  // namespace

void keep_on_app(WebKitWebView* view) { g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr); }

}  // namespace lumen::gtk
