/*
 * Holds the fixed table of commands the web view may call and answers whether a call is allowed.
 * Each entry pairs a command name with one grant: local execution in the window labelled "main". A
 * compile-time check keeps the table sorted by name, so is_granted can find a command by binary
 * search and then require the call's context and window to match that grant exactly. grant_set
 * exposes the table as it stands, and refusal_text words a refusal.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <array>

namespace lumen::config {
namespace {

// Every command is granted once, to the program's own pages in window "main".
constexpr Grant kMain{ExecutionContext::local, "main"};

// The union of the capability's entries: the core default sets (app, event, image, menu,
// path, resources, tray, webview, window), the default sets of autostart, dialog,
// notification and updater, process restart (not exit), the six window commands the
// title bar needs (close, minimize, maximize, unmaximize, toggle maximize, start dragging)
// and the web view's zoom. Nothing else is granted; nothing is denied.
constexpr std::array<GrantedCommand, 126> kGrantSet = {{
    {"plugin:app|bundle_type", kMain},
    {"plugin:app|identifier", kMain},
    {"plugin:app|name", kMain},
    {"plugin:app|register_listener", kMain},
    {"plugin:app|remove_listener", kMain},
    {"plugin:app|shell_version", kMain},
    {"plugin:app|supports_multiple_windows", kMain},
    {"plugin:app|version", kMain},
    {"plugin:autostart|disable", kMain},
    {"plugin:autostart|enable", kMain},
    {"plugin:autostart|is_enabled", kMain},
    {"plugin:dialog|message", kMain},
    {"plugin:dialog|open", kMain},
    {"plugin:dialog|save", kMain},
    {"plugin:event|emit", kMain},
    {"plugin:event|emit_to", kMain},
    {"plugin:event|listen", kMain},
    {"plugin:event|unlisten", kMain},
    {"plugin:image|from_bytes", kMain},
    {"plugin:image|from_path", kMain},
    {"plugin:image|new", kMain},
    {"plugin:image|rgba", kMain},
    {"plugin:image|size", kMain},
    {"plugin:menu|append", kMain},
    {"plugin:menu|create_default", kMain},
    {"plugin:menu|get", kMain},
    {"plugin:menu|insert", kMain},
    {"plugin:menu|is_checked", kMain},
    {"plugin:menu|is_enabled", kMain},
    {"plugin:menu|items", kMain},
    {"plugin:menu|new", kMain},
    {"plugin:menu|popup", kMain},
    {"plugin:menu|prepend", kMain},
    {"plugin:menu|remove", kMain},
    {"plugin:menu|remove_at", kMain},
    {"plugin:menu|set_accelerator", kMain},
    {"plugin:menu|set_as_app_menu", kMain},
    {"plugin:menu|set_as_help_menu_for_nsapp", kMain},
    {"plugin:menu|set_as_window_menu", kMain},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kMain},
    {"plugin:menu|set_checked", kMain},
    {"plugin:menu|set_enabled", kMain},
    {"plugin:menu|set_icon", kMain},
    {"plugin:menu|set_text", kMain},
    {"plugin:menu|text", kMain},
    {"plugin:notification|batch", kMain},
    {"plugin:notification|cancel", kMain},
    {"plugin:notification|check_permissions", kMain},
    {"plugin:notification|create_channel", kMain},
    {"plugin:notification|delete_channel", kMain},
    {"plugin:notification|get_active", kMain},
    {"plugin:notification|get_pending", kMain},
    {"plugin:notification|is_permission_granted", kMain},
    {"plugin:notification|list_channels", kMain},
    {"plugin:notification|notify", kMain},
    {"plugin:notification|permission_state", kMain},
    {"plugin:notification|register_action_types", kMain},
    {"plugin:notification|register_listener", kMain},
    {"plugin:notification|remove_active", kMain},
    {"plugin:notification|request_permission", kMain},
    {"plugin:notification|show", kMain},
    {"plugin:path|basename", kMain},
    {"plugin:path|dirname", kMain},
    {"plugin:path|extname", kMain},
    {"plugin:path|is_absolute", kMain},
    {"plugin:path|join", kMain},
    {"plugin:path|normalize", kMain},
    {"plugin:path|resolve", kMain},
    {"plugin:path|resolve_directory", kMain},
    {"plugin:process|restart", kMain},
    {"plugin:resources|close", kMain},
    {"plugin:tray|get_by_id", kMain},
    {"plugin:tray|new", kMain},
    {"plugin:tray|remove_by_id", kMain},
    {"plugin:tray|set_icon", kMain},
    {"plugin:tray|set_icon_as_template", kMain},
    {"plugin:tray|set_icon_with_as_template", kMain},
    {"plugin:tray|set_menu", kMain},
    {"plugin:tray|set_show_menu_on_left_click", kMain},
    {"plugin:tray|set_temp_dir_path", kMain},
    {"plugin:tray|set_title", kMain},
    {"plugin:tray|set_tooltip", kMain},
    {"plugin:tray|set_visible", kMain},
    {"plugin:updater|check", kMain},
    {"plugin:updater|download", kMain},
    {"plugin:updater|download_and_install", kMain},
    {"plugin:updater|install", kMain},
    {"plugin:webview|get_all_webviews", kMain},
    {"plugin:webview|internal_toggle_devtools", kMain},
    {"plugin:webview|set_webview_zoom", kMain},
    {"plugin:webview|webview_position", kMain},
    {"plugin:webview|webview_size", kMain},
    {"plugin:window|activity_name", kMain},
    {"plugin:window|available_monitors", kMain},
    {"plugin:window|close", kMain},
    {"plugin:window|current_monitor", kMain},
    {"plugin:window|cursor_position", kMain},
    {"plugin:window|get_all_windows", kMain},
    {"plugin:window|inner_position", kMain},
    {"plugin:window|inner_size", kMain},
    {"plugin:window|internal_toggle_maximize", kMain},
    {"plugin:window|is_always_on_top", kMain},
    {"plugin:window|is_closable", kMain},
    {"plugin:window|is_decorated", kMain},
    {"plugin:window|is_enabled", kMain},
    {"plugin:window|is_focused", kMain},
    {"plugin:window|is_fullscreen", kMain},
    {"plugin:window|is_maximizable", kMain},
    {"plugin:window|is_maximized", kMain},
    {"plugin:window|is_minimizable", kMain},
    {"plugin:window|is_minimized", kMain},
    {"plugin:window|is_resizable", kMain},
    {"plugin:window|is_visible", kMain},
    {"plugin:window|maximize", kMain},
    {"plugin:window|minimize", kMain},
    {"plugin:window|monitor_from_point", kMain},
    {"plugin:window|outer_position", kMain},
    {"plugin:window|outer_size", kMain},
    {"plugin:window|primary_monitor", kMain},
    {"plugin:window|scale_factor", kMain},
    {"plugin:window|scene_identifier", kMain},
    {"plugin:window|start_dragging", kMain},
    {"plugin:window|theme", kMain},
    {"plugin:window|title", kMain},
    {"plugin:window|toggle_maximize", kMain},
    {"plugin:window|unmaximize", kMain},
}};

// Strict less-than between neighbours demands both ascending order and no name listed twice. A
// table with either fault fails the static_assert below, and so the build, rather than giving
// wrong lookups at run time.
constexpr bool ordered_by_name() {
  // Starts at 1 so each entry is compared with the one before it: with 126 entries that is 125
  // comparisons.
  for (std::size_t i = 1; i < kGrantSet.size(); ++i) {
    if (!(kGrantSet[i - 1].command < kGrantSet[i].command)) return false;
  }
  return true;
}
// Being constexpr, the check runs while compiling. Adding a command out of place, e.g.
// "plugin:window|close" after "plugin:window|unmaximize", stops the build.
static_assert(ordered_by_name(), "the grant set is looked up by binary search");

}  // namespace

// The span views the static array directly, so it stays valid for the program's whole run and
// lists the entries in name order.
std::span<const GrantedCommand> grant_set() { return kGrantSet; }

// The lookup is a binary search over the 126 names, about seven comparisons. The window label and
// the context are compared only after the name is found.
bool is_granted(std::string_view command, std::string_view window_label, ExecutionContext context) {
  // lower_bound returns the first entry whose name is not less than the command. That is the entry
  // itself when the command is listed, or the place it would go when it is not.
  const auto found = std::lower_bound(kGrantSet.begin(), kGrantSet.end(), command,
                                      [](const GrantedCommand& entry, std::string_view name) { return entry.command < name; });
  // A miss is either past the end or a neighbouring name. For example, "plugin:window|clos" lands
  // on "plugin:window|close" and fails the equality test, so only exact names pass and prefixes
  // and unknown commands are refused.
  if (found == kGrantSet.end() || found->command != command) return false;
  // A listed command still needs the call to come with the same execution context and the exact,
  // case-sensitive window label. Every entry holds kMain, so only local calls from window "main"
  // pass.
  return found->grant.context == context && found->grant.window == window_label;
}

// The refusal names the command as it was asked, whether it is unknown or refused for its window
// or context, so both cases read alike.
std::string refusal_text(std::string_view command) { return std::string(command) + " not allowed"; }

}  // namespace lumen::config
