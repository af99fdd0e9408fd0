/*
 * Connects the page's bridge to the host. on_load_changed starts a new channel key for each
 * committed app page, and on_open hands that key out through the ipc_open reply handler.
 * on_message accepts ipc messages that carry that key, reads them and runs each one as a plugin
 * command or an app command. Answers and events go back by evaluating calls into window.__lumen;
 * answers are posted to the main loop and tagged with their load number, so one for a load that
 * has been replaced is dropped.
 */
#include <string>

#include <nlohmann/json.hpp>

#include "config/permissions.hpp"
#include "core/json_reader.hpp"
#include "platform/uuid.hpp"
#include "src/shell/gtk/ipc_message.hpp"
#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/shell.hpp"
#include "src/shell/json_text.hpp"

namespace lumen::gtk {
namespace {

constexpr std::string_view kAppPrefix = "lumen://app/";

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // A view with no URI yet counts as not showing an app page.
  return uri != nullptr && std::string_view(uri).starts_with(kAppPrefix);
}

void evaluate(WebKitWebView* view, const std::string& script) {
  // No callback is given, so the script's result and any error are ignored.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Every load of a document gets a new key, so a key read by anything outside the page it was
// handed to stops working with that page; a load that is not an app page opens nothing.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // A committed load is the point where the new document replaces the old one, so that is when the
  // key changes.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Shell& shell = *static_cast<Shell*>(data);
  if (shows_own_page(view)) {
    begin_page_load(shell.channel, platform::uuid_v4());
  } else {
    end_page_load(shell.channel);
  }
}

// The bridge asks for its load's key before any other script of the page can run; any later
// asker of the same load (another script, a sub-frame) is refused.
gboolean on_open(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // The URI is checked again at the time of asking, so a page that has navigated away from the app
  // gets no key.
  const auto grant = shows_own_page(shell.main_window->view()) ? hand_out_key(shell.channel) : std::nullopt;
  if (!grant) {
    webkit_script_message_reply_return_error_message(reply, "the host channel of this page is open already");
    return TRUE;
  }
  const std::string text = compact_json(nlohmann::json{{"key", grant->key}, {"load", grant->load}});
  // The grant goes back as a JSON value built in the asker's own JavaScript context.
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

Responder responder_for(Shell& shell, std::uint64_t load, std::uint64_t id) {
  // shell is captured by reference, so the Shell must outlive every Responder made here.
  return Responder([&shell, load, id](bool ok, std::string json) {
    // The reply is posted to the main loop, so the view is only touched there, whichever thread
    // answers.
    post_to_main([&shell, load, id, ok, json = std::move(json)] {
      // An answer goes only to the page load that called; a load begun since gets nothing.
      if (shell.channel.load != load) return;
      // json is spliced into the script as it stands and must be a JavaScript expression, giving
      // for example window.__lumen._settle(3,17,true,{"a":1}).
      evaluate(shell.main_window->view(), "window.__lumen._settle(" + std::to_string(load) + "," + std::to_string(id) +
                                              "," + (ok ? "true" : "false") + "," + json + ")");
    });
  });
}

std::string fault_text(ArgsFault fault) {
  switch (fault) {
    case ArgsFault::invalid_text:
      return "a string holds a lone UTF-16 surrogate, which is not valid text";
    case ArgsFault::too_deep:
      return "a value nests deeper than " + std::to_string(kMostJsonDepth) + " levels";
  }
  // This is reached only for a value outside the enum's cases.
  return "the arguments cannot be read";
}

std::string unreadable_args_rejection(const Shell& shell, const BridgeCall& call) {
  const auto& [key, fault] = call.payload.error();
  const std::string reason = fault_text(fault);
  // The app's own wording is used when its builder supplies one; otherwise the bare reason is
  // sent.
  return shell.builder.invalid_args_text ? shell.builder.invalid_args_text(key, call.cmd, reason)
                                         : std::string(reason);
}

void run_call(Shell& shell, Invocation invocation) {
  if (invocation.cmd.starts_with("plugin:")) {
    // Plugin commands are checked against the permissions of this window's label and refused
    // before they run.
    if (!config::is_granted(invocation.cmd, shell.main_window->label(), config::ExecutionContext::local)) {
      invocation.responder.reject(config::refusal_text(invocation.cmd));
      return;
    }
    run_plugin_command(shell, std::move(invocation));
    return;
  }
  // The responder and name are copied first because invocation is moved into invoke.
  const Responder responder = invocation.responder;
  const std::string cmd = invocation.cmd;
  // A missing invoke, or one that returns false, means the command went unhandled.
  if (!shell.builder.invoke || !shell.builder.invoke(std::move(invocation))) {
    responder.reject(shell.builder.unknown_command_text ? shell.builder.unknown_command_text(cmd)
                                                        : "command " + cmd + " not found");
  }
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (!shows_own_page(shell.main_window->view())) return;
  auto call = read_bridge_call(webkit_javascript_result_get_js_value(result));
  // Without this load's key the message did not come from the bridge of the app's top frame.
  if (!call || !accepts_key(shell.channel, call->key)) return;
  // The load number is captured now, so an answer that arrives after a reload is dropped.
  Responder responder = responder_for(shell, shell.channel.load, call->id);
  if (!call->payload) {
    responder.reject(unreadable_args_rejection(shell, *call));
    return;
  }
  run_call(shell, Invocation{call->cmd, std::move(*call->payload), shell.handle(), std::move(responder)});
}

}  // namespace

void connect_ipc(Shell& shell, WebKitUserContentManager* manager, WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  // The detailed signal is connected before the handler name is registered.
  g_signal_connect(manager, "script-message-with-reply-received::ipc_open", G_CALLBACK(on_open), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc_open", nullptr);
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler(manager, "ipc");
}

void deliver_event(Shell& shell, const std::string& event, const std::string& payload_json) {
  // An event with no listener is not sent to the page at all.
  const auto listeners = listeners_of(shell.channel, event);
  if (listeners.empty()) return;
  // The event name is JSON-quoted so any text becomes a string literal; payload_json is inserted
  // as it stands.
  evaluate(shell.main_window->view(), "window.__lumen._emit(" + std::to_string(shell.channel.load) + "," +
                                          compact_json(nlohmann::json(event)) + "," + payload_json + "," +
                                          compact_json(nlohmann::json(listeners)) + ")");
}

void post_to_main(std::function<void()> work) {
  // The heap copy is handed to GLib and deleted by the destroy notify after its single run.
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Returning G_SOURCE_REMOVE makes the task run once.
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lumen::gtk
