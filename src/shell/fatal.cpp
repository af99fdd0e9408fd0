/*
 * fatal_exit writes its line and then reuses end_process, so the message is flushed before _Exit
 * skips all cleanup.
 */
#include "src/shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace lumen {

void fatal_exit(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  end_process(kFatalExitCode);
}

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace lumen
