#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/permissions.hpp"
#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/shell.hpp"
#include "src/shell/json_text.hpp"

namespace lumen::gtk {
namespace {

constexpr std::string_view kAppPrefix = "lumen://app/";

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && std::string_view(uri).starts_with(kAppPrefix);
}

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

struct Call {
  std::uint64_t id;
  std::string cmd;
  Payload payload;
};

// A message of the bridge: {key, id, cmd, args} or {key, id, cmd, raw}. Anything else, or a
// message without the channel key, did not come from the bridge of the app's own top frame.
std::optional<Call> read_call(const Shell& shell, const std::string& text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto key = message.find("key");
  const auto id = message.find("id");
  const auto cmd = message.find("cmd");
  if (key == message.end() || !key->is_string() || key->get<std::string>() != shell.channel_key) return std::nullopt;
  if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string()) return std::nullopt;
  Call call{id->get<std::uint64_t>(), cmd->get<std::string>(), nlohmann::json::object()};
  if (const auto raw = message.find("raw"); raw != message.end() && raw->is_array()) {
    RawBytes bytes;
    for (const auto& byte : *raw) {
      if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) return std::nullopt;
      bytes.bytes.push_back(static_cast<std::uint8_t>(byte.get<unsigned>()));
    }
    call.payload = std::move(bytes);
  } else if (const auto args = message.find("args"); args != message.end()) {
    call.payload = *args;
  }
  return call;
}

Responder responder_for(WebKitWebView* view, std::uint64_t id) {
  return Responder([view, id](bool ok, std::string json) {
    post_to_main([view, id, ok, json = std::move(json)] {
      // The answer goes only to the app's own page; a page loaded since the call gets nothing.
      if (!shows_own_page(view)) return;
      evaluate(view, "window.__lumen._settle(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," + json + ")");
    });
  });
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  WebKitWebView* view = shell.main_window->view();
  if (!shows_own_page(view)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  auto call = read_call(shell, text);
  g_free(text);
  if (!call) return;

  Invocation invocation{call->cmd, std::move(call->payload), shell.handle(), responder_for(view, call->id)};
  if (invocation.cmd.starts_with("plugin:")) {
    if (!config::is_granted(invocation.cmd, shell.main_window->label(), config::ExecutionContext::local)) {
      invocation.responder.reject(config::refusal_text(invocation.cmd));
      return;
    }
    run_plugin_command(shell, std::move(invocation));
    return;
  }
  const Responder responder = invocation.responder;
  const std::string cmd = invocation.cmd;
  if (!shell.builder.invoke || !shell.builder.invoke(std::move(invocation))) {
    responder.reject(shell.builder.unknown_command_text ? shell.builder.unknown_command_text(cmd)
                                                        : "command " + cmd + " not found");
  }
}

}  // namespace

void connect_ipc(Shell& shell, WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler(manager, "ipc");
}

void deliver_event(WebKitWebView* view, const std::string& event, const std::string& payload_json) {
  if (!shows_own_page(view)) return;
  evaluate(view, "window.__lumen&&window.__lumen._emit(" + compact_json(nlohmann::json(event)) + "," + payload_json + ")");
}

void post_to_main(std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lumen::gtk
