#include <cstdio>

#include "src/app/selftest.hpp"
#include "src/shell/fatal.hpp"

// The cloud-drive self-test needs the mounted cloud drive; until a build carries it the
// self-test reports that and fails.

namespace lumen {
namespace {

[[noreturn]] void unavailable(const char* name) {
  std::fprintf(stderr, "%s: not available in this build\n", name);
  end_process(1);
}

}  // namespace

void selftest_vfs(const std::string&) { unavailable("selftest-vfs"); }

}  // namespace lumen
