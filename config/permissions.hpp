#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace lumen::config {

// Where the calling page came from: the program's own asset set, or anywhere else.
enum class ExecutionContext { local, remote };

// One grant of a command: for pages of this context in the window with this label.
struct Grant {
  ExecutionContext context;
  std::string_view window;
};

struct GrantedCommand {
  std::string_view command;  // "plugin:<plugin>|<command>"
  Grant grant;
};

// The resolved grant set of the program's one capability, ordered by command name.
std::span<const GrantedCommand> grant_set();

// Whether the shell may run its own command (a "plugin:" name) for this caller. The
// application's host commands are not decided here.
bool is_granted(std::string_view command, std::string_view window_label, ExecutionContext context);

// The text a refused shell command rejects with.
std::string refusal_text(std::string_view command);

}  // namespace lumen::config
