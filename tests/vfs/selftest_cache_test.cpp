/*
 * Runs the cache self-test probe as a child process whose TMPDIR is a fresh temporary folder. Each
 * test checks the probe's exact printed lines and its exit code. The first test starts from an
 * empty folder; the second starts from a leftover self-test folder.
 */
#include <gtest/gtest.h>

#include "support/host_env.hpp"
#include "platform/process.hpp"

namespace lumen::testing {
namespace {

// The numbers must agree: 3500 before minus 2500 freed leaves the 1000 printed after.
constexpr const char* kPassingRun =
    "[cache] size before: 3500\n"
    "[cache] freed: 2500\n"
    "[cache] size after: 1000\n"
    "[cache] RESULT: PASS\n";

platform::ProcessResult run_probe(const std::filesystem::path& tmp) {
  auto result = platform::run_process({"env", "TMPDIR=" + tmp.string(), LUMEN_SELFTEST_CACHE_PROBE},
                                      {.capture_output = true, .discard_errors = true});
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void;
  // the default result then fails the caller's checks instead of throwing.
  EXPECT_TRUE(result.has_value());
  return result.value_or(platform::ProcessResult{});
}

TEST(SelftestCache, PrintsItsLinesPassesAndCleansUp) {
  TempDir tmp;
  const auto result = run_probe(tmp.path());
  EXPECT_EQ(result.output, kPassingRun);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "lhd-cache-selftest"));
}

TEST(SelftestCache, ALeftoverFolderWithExtraFilesIsReplacedFirst) {
  TempDir tmp;
  // The leftover holds 777, 5 and 4 extra bytes, so the unchanged sizes in kPassingRun hold only
  // if the old folder is replaced before the probe measures.
  write_file(tmp.path() / "lhd-cache-selftest" / "extra.bin", std::string(777, 'x'));
  write_file(tmp.path() / "lhd-cache-selftest" / "keep", std::string(5, 'x'));
  write_file(tmp.path() / "lhd-cache-selftest" / "sub" / "deep.bin", "deep");
  const auto result = run_probe(tmp.path());
  EXPECT_EQ(result.output, kPassingRun);
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace lumen::testing
