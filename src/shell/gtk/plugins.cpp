/*
 * Dispatches the shell's built-in commands, named "plugin:<group>|<command>", to handlers that
 * read the call's JSON arguments and settle it through its responder with either a JSON reply or a
 * rejection text. The app, event, window and webview groups are always served; the others only
 * when the builder registered the matching plugin. Commands that act on a window go through the
 * label check, which only knows window "main". The file also builds the updater's starting state
 * from the configuration.
 */
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "src/shell/autostart.hpp"
#include "src/shell/gtk/dialogs.hpp"
#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/shell.hpp"
#include "src/shell/json_text.hpp"
#include "src/shell/updater/manifest.hpp"

namespace lumen::gtk {
namespace {

void reply(const Invocation& call, const nlohmann::json& value) { call.responder.reply(compact_json(value)); }

// Turns a void outcome into a null reply on success, or a rejection carrying the error text.
void answer(const Invocation& call, const std::expected<void, std::string>& outcome) {
  if (outcome) {
    reply(call, nullptr);
  } else {
    call.responder.reject(outcome.error());
  }
}

bool has_plugin(const Shell& shell, PluginKind kind) {
  return std::any_of(shell.builder.plugins.begin(), shell.builder.plugins.end(),
                     [kind](const Plugin& plugin) { return plugin.kind == kind; });
}

// Returns the first plugin of that kind, or null when none is registered.
const Plugin* find_plugin(const Shell& shell, PluginKind kind) {
  for (const auto& plugin : shell.builder.plugins) {
    if (plugin.kind == kind) return &plugin;
  }
  return nullptr;
}

// The rejection names the full command, as in "plugin:window|foo is not available on this
// platform".
void not_available(const Invocation& call) { call.responder.reject(call.cmd + " is not available on this platform"); }

// The window or web view a command names by its label; only window "main" exists.
MainWindow* labelled(Shell& shell, const Invocation& call, const char* what) {
  const auto& args = call_arguments(call);
  const auto label = args.find("label");
  // A missing label means window "main"; a label that is not a string, or that names any other
  // window, is rejected.
  if (label != args.end() && (!label->is_string() || label->get<std::string>() != shell.main_window->label())) {
    call.responder.reject(std::string(what) + " not found");
    return nullptr;
  }
  return shell.main_window.get();
}

void app_command(Shell& shell, const Invocation& call, std::string_view name) {
  const auto& package = shell.context.package;
  if (name == "version") return reply(call, config::version_text(package.version));
  if (name == "name") return reply(call, std::string(package.name));
  if (name == "identifier") return reply(call, std::string(config::kIdentifier));
  not_available(call);
}

void event_command(Shell& shell, const Invocation& call, std::string_view name) {
  const auto& args = call_arguments(call);
  const auto event = args.find("event");
  // The event name is checked before the sub-command is chosen, so even unlisten needs a valid
  // name.
  if (event == args.end() || !event->is_string() || !is_valid_event_name(event->get<std::string>())) {
    call.responder.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return;
  }
  if (name == "listen") return reply(call, add_listener(shell.channel, event->get<std::string>()));
  if (name == "unlisten") {
    const auto id = args.find("eventId");
    // A missing or non-unsigned id is ignored, and the call still succeeds with null.
    if (id != args.end() && id->is_number_unsigned()) remove_listener(shell.channel, id->get<std::uint64_t>());
    return reply(call, nullptr);
  }
  if (name == "emit" || name == "emit_to") {
    const auto payload = args.find("payload");
    // A missing payload is sent as JSON null.
    answer(call, shell.handle().emit(event->get<std::string>(), payload == args.end() ? nlohmann::ordered_json()
                                                                                      : nlohmann::ordered_json(*payload)));
    return;
  }
  not_available(call);
}

void window_command(Shell& shell, const Invocation& call, std::string_view name) {
  MainWindow* window = labelled(shell, call, "window");
  if (window == nullptr) return;
  if (name == "minimize") return answer(call, window->minimize());
  if (name == "maximize") return answer(call, window->maximize());
  if (name == "unmaximize") return answer(call, window->unmaximize());
  if (name == "toggle_maximize" || name == "internal_toggle_maximize") return answer(call, window->toggle_maximize());
  if (name == "start_dragging") return answer(call, window->start_dragging());
  if (name == "is_visible") return reply(call, window->is_visible());
  if (name == "is_maximized") return reply(call, window->is_maximized());
  if (name == "close") {
    // Answer first: the close request may end the loop.
    reply(call, nullptr);
    window->request_close();
    return;
  }
  not_available(call);
}

void webview_command(Shell& shell, const Invocation& call, std::string_view name) {
  if (name != "set_webview_zoom") return not_available(call);
  MainWindow* window = labelled(shell, call, "webview");
  if (window == nullptr) return;
  const auto& args = call_arguments(call);
  const auto value = args.find("value");
  // Zero, negatives and non-numbers are refused, and the negated comparison also refuses NaN. For
  // example, 1.5 shows the page at 150%.
  if (value == args.end() || !value->is_number() || !(value->get<double>() > 0.0)) {
    call.responder.reject("invalid args `value` for command `set_webview_zoom`: expected a positive number");
    return;
  }
  webkit_web_view_set_zoom_level(window->view(), value->get<double>());
  reply(call, nullptr);
}

void autostart_command(Shell& shell, const Invocation& call, std::string_view name) {
  // Null only when no autostart plugin is registered, which run_plugin_command rules out before
  // calling here, so the dereference below always has a plugin.
  const Plugin* plugin = find_plugin(shell, PluginKind::autostart);
  if (name == "is_enabled") {
    auto enabled = autostart_is_enabled();
    if (enabled) {
      reply(call, *enabled);
    } else {
      call.responder.reject(enabled.error());
    }
    return;
  }
  if (name == "enable") return answer(call, autostart_enable(plugin->launch_args));
  if (name == "disable") return answer(call, autostart_disable());
  not_available(call);
}

// After an update the program's path holds the new version, which the restart starts; the
// running image's own link would start the old file again.
void process_command(Shell& shell, const Invocation& call, std::string_view name) {
  if (name != "restart") return not_available(call);
  // Prefers the updater's installed program path; with no updater or no installed update, the
  // restart uses /proc/self/exe.
  const auto updated = shell.updater ? installed_program(*shell.updater) : std::nullopt;
  // The new process starts with nothing mounted; the drives end here as at Quit. A restart that
  // failed leaves this process running, so its own end runs the hook again.
  run_exit_hook(shell);
  const std::string failure = restart_process(shell.args, updated ? updated->string() : "/proc/self/exe");
  // Reached only when restart_process returns. Clearing the flag lets the exit hook run again when
  // this process ends later, and the returned text becomes the rejection.
  shell.exit_hook_ran = false;
  call.responder.reject(failure);
}

void notification_command(const Invocation& call, std::string_view name) {
  // Permission is settled for the app's own page when the web view starts; a desktop
  // without a notification service drops notifications quietly instead of refusing them.
  if (name == "is_permission_granted") return reply(call, true);
  not_available(call);
}

}  // namespace

std::shared_ptr<UpdaterState> make_updater_state(const config::AppContext& context) {
  // The configuration's endpoint and key are copied into owned strings, next to the update target
  // and the current version text.
  auto state = std::make_shared<UpdaterState>();
  state->config = UpdaterConfig{.endpoint = std::string(context.updater.endpoint),
                                .pubkey = std::string(context.updater.pubkey),
                                .target = std::string(update_target()),
                                .current_version = config::version_text(context.package.version)};
  // When the running executable cannot be found, program keeps its default value.
  if (auto program = current_executable()) state->program = *program;
  return state;
}

void run_plugin_command(Shell& shell, Invocation call) {
  const std::string_view full = call.cmd;
  const auto bar = full.find('|');
  // Skips the seven-character "plugin:" prefix, so "plugin:window|minimize" gives group "window"
  // and command "minimize".
  const std::string_view plugin = full.substr(7, bar - 7);
  const std::string_view name = full.substr(bar + 1);
  if (plugin == "app") return app_command(shell, call, name);
  if (plugin == "event") return event_command(shell, call, name);
  if (plugin == "window") return window_command(shell, call, name);
  if (plugin == "webview") return webview_command(shell, call, name);
  // Optional groups answer only when their plugin is registered; otherwise they fall through to
  // not_available, like an unknown group.
  if (plugin == "dialog" && has_plugin(shell, PluginKind::dialog)) return dialog_command(shell, std::move(call), name);
  if (plugin == "notification" && has_plugin(shell, PluginKind::notification)) return notification_command(call, name);
  if (plugin == "autostart" && has_plugin(shell, PluginKind::autostart)) return autostart_command(shell, call, name);
  if (plugin == "process" && has_plugin(shell, PluginKind::process)) return process_command(shell, call, name);
  // Updater commands also need the state built at start.
  if (plugin == "updater" && has_plugin(shell, PluginKind::updater) && shell.updater) {
    return run_updater_command(shell.updater, std::move(call), name);
  }
  not_available(call);
}

}  // namespace lumen::gtk
