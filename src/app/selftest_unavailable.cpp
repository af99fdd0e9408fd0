#include <cstdio>

#include "src/app/selftest.hpp"
#include "src/shell/fatal.hpp"

// The cloud-drive and cache self-tests need the cloud drive; until a build carries it each
// one reports that and fails.

namespace lumen {
namespace {

[[noreturn]] void unavailable(const char* name) {
  std::fprintf(stderr, "%s: not available in this build\n", name);
  end_process(1);
}

}  // namespace

void selftest_vfs(const std::string&) { unavailable("selftest-vfs"); }
void selftest_cache() { unavailable("selftest-cache"); }

}  // namespace lumen
