/*
 * Tests run_process, which runs a program from an argument vector and can capture its output, and
 * spawn_detached, which starts a program without waiting for it. Both fail with the system's text
 * when the program cannot be started.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.hpp"
#include "platform/uuid.hpp"

namespace lumen::platform {
namespace {

TEST(ProcessTest, ArgumentsReachTheProgramUnparsed) {
  const std::vector<std::string> tricky = {"a b", "", "$(touch /tmp/never)", "; echo no", "\"quoted\"", "back\\slash",
                                           "*", "line\nbreak"};
  std::vector<std::string> argv = {"printf", "[%s]"};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  // Each argument holds shell syntax or whitespace. printf prints each one in brackets, so any
  // splitting, quoting or expansion would change the output.
  auto result = run_process(argv, {.capture_output = true});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  std::string expected;
  for (const auto& arg : tricky) expected += "[" + arg + "]";
  EXPECT_EQ(result->output, expected);
}

TEST(ProcessTest, ExitCodesAndStartFailures) {
  auto failed = run_process({"false"});
  ASSERT_TRUE(failed);
  // A non-zero exit comes back as a result with its code. Only failing to start, or an empty
  // argument vector, is an error.
  EXPECT_EQ(failed->exit_code, 1);

  auto missing = run_process({"lumen-no-such-program-" + uuid_v4()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  EXPECT_FALSE(run_process({}));
}

TEST(ProcessTest, DetachedChildRunsWithoutBeingWaitedFor) {
  const auto marker = std::filesystem::temp_directory_path() / ("lumen-detached-" + uuid_v4());
  ASSERT_TRUE(spawn_detached({"touch", marker.string()}));
  // Polls for up to 200 × 10 ms = 2 s, because spawn_detached returns before touch has created the
  // marker.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
  EXPECT_FALSE(spawn_detached({"lumen-no-such-program-" + uuid_v4()}));
}

}  // namespace
}  // namespace lumen::platform
