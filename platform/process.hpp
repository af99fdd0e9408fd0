#pragma once

#include <expected>
#include <string>
#include <vector>

namespace lumen::platform {

// Child processes are always started from an argument list: the program name (looked up in
// PATH when it holds no '/') and each argument as its own item. No shell ever parses them.

struct ProcessResult {
  int exit_code = -1;     // the exit status, or 128 + signal number when a signal ended it
  std::string output;     // standard output, when captured
};

struct RunOptions {
  bool capture_output = false;  // collect standard output; otherwise it goes to /dev/null
  bool discard_errors = false;  // standard error to /dev/null; otherwise inherited
};

// Starts the program and waits for it. Fails (with the system's text) only when the program
// cannot be started; its exit code is the caller's to judge.
std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts the program without waiting for it; a helper thread reaps it when it ends.
// Its standard streams are /dev/null.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace lumen::platform
