#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "src/shell/builder.hpp"

namespace lumen {

// A self-test asked for on the command line, with the arguments it uses.
struct SelfTestRequest {
  enum class Kind { mount, vfs, cache };
  Kind kind;
  std::vector<std::string> args;
};

// The self-test that argument 1 names, when the command line carries enough arguments for
// it; none means the normal start. Compared byte for byte; extra arguments are ignored.
std::optional<SelfTestRequest> self_test_request(const std::vector<std::string>& args);

// The command line as texts; fails when an argument is not valid UTF-8.
std::expected<std::vector<std::string>, std::string> read_arguments(int argc, char** argv);

// The shell's configuration: the five plugins in order, the setup hook, the window-event
// listener, the exit hook that unmounts the drives and the command dispatch.
ShellBuilder make_shell_builder();

// Builds the application context on a thread of its own with an 8 MiB stack and waits for
// it. Ends the process with code 101 when the thread cannot start or the build fails.
config::AppContext build_context_on_large_stack();

// The process entry: a self-test, or the windowed program until it is quit (the tray's "Quit",
// Ctrl+Q, a close where no tray host is, SIGTERM or SIGINT), its drives unmounted on the way
// out; a start while another instance runs shows that one's window and ends with code 0.
// Never returns to its caller except when the shell's run returns without error.
void run(int argc, char** argv);

// As run, with the shell configured by the caller.
void run_with(int argc, char** argv, ShellBuilder builder);

}  // namespace lumen
