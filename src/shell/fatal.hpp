#pragma once

#include <string_view>

namespace lumen {

// The exit code of a fatal error.
inline constexpr int kFatalExitCode = 101;

// Writes the message as one line to standard error and ends the process with code 101 at
// once: no exit handler and no destructor runs.
[[noreturn]] void fatal_exit(std::string_view message);

// Ends the process with `code` after flushing the standard streams, running nothing else.
[[noreturn]] void end_process(int code);

}  // namespace lumen
