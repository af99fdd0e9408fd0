#pragma once

#include <string>

namespace lumen {

// The drive self-tests started from the command line. Each ends the process itself: exit
// code 0 when it passed, 1 when it failed.
[[noreturn]] void selftest_mount(const std::string& backing_folder, const std::string& drive_letter);
[[noreturn]] void selftest_vfs(const std::string& drive_letter);
[[noreturn]] void selftest_cache();

}  // namespace lumen
