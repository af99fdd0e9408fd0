#pragma once

#include <string>
#include <string_view>

#include "src/shell/invocation.hpp"

namespace lumen {

// How a command runs.
enum class RunMode {
  dispatch,         // inside the dispatch, on the main thread; answered before it returns
  dispatch_thread,  // as dispatch; the body hands its long work to detached threads
  task,             // a task on the async runtime; blocking work on the blocking pool
};

// Hands one call to its command. True for every name of the command table, once the body
// has answered or the task has started; false for any other name, leaving the call
// unanswered for the shell to reject with command_not_found_text().
bool command_dispatch(Invocation invocation);

// The shell's rejection of a name outside the table.
std::string command_not_found_text(std::string_view command);

// The table's names (for the shell's bookkeeping and the tests) and their modes.
struct CommandInfo {
  std::string_view name;
  RunMode mode;
  bool reads_payload;  // takes at least one argument from the JSON object
};
const CommandInfo* find_command(std::string_view name);
std::size_t command_count();
const CommandInfo& command_at(std::size_t index);

}  // namespace lumen
