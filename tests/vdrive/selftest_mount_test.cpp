/*
 * Runs the mount self-test probe as a child process and checks what it prints, its exit code, and
 * what it leaves behind. One run mounts a drive for real. Another runs the probe in its own mount
 * namespace, where /dev is an empty tmpfs, so the fuse device is absent. A third checks that the
 * self-test folder helpers replace a planted directory link instead of working through it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "drivehost/fuse_fixture.hpp"
#include "platform/process.hpp"
#include "src/app/selftest_helpers.hpp"
#include "src/drivehost/winfsp_available.hpp"

namespace lumen::testing {
namespace {

// If the process cannot be started, the failure is recorded and a default result is returned, so
// the later comparisons fail instead of reading an empty optional.
platform::ProcessResult run_probe(const std::vector<std::string>& argv) {
  auto result = platform::run_process(argv, {.capture_output = true, .discard_errors = true});
  EXPECT_TRUE(result.has_value());
  return result.value_or(platform::ProcessResult{});
}

TEST(SelftestMount, PrintsItsLinesPassesAndLeavesNoMount) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder home, backing;
  const auto folder = backing.path / "new" / "F";
  // The letter is passed with a leading space and in lower case. The log echoes it as given, hence
  // two spaces after "mounted", while the drive folder under HOME takes the upper-case letter.
  const auto result = run_probe({"env", "HOME=" + home.path.string(), LUMEN_SELFTEST_PROBE, folder.string(), " q:"});
  const std::string drive_file = (home.path / "Lumenhold Drives" / "Q" / "selftest.txt").string();
  EXPECT_EQ(result.output, "[selftest] WinFsp available: true\n"
                           "[selftest] mounted  q: -> " + folder.string() + "\n"
                           "[selftest] wrote " + drive_file + "\n"
                           "[selftest] read back OK via drive\n"
                           "[selftest] file present in backing folder (passthrough OK)\n"
                           "[selftest] drive listing: [\"selftest.txt\"]\n"
                           "[selftest] unmounted. RESULT: PASS\n");
  EXPECT_EQ(result.exit_code, 0);
  // The self-test deletes its file before unmounting, so the backing folder keeps none.
  EXPECT_FALSE(std::filesystem::exists(folder / "selftest.txt"));
  EXPECT_FALSE(drivehost::is_mount_point(home.path / "Lumenhold Drives" / "Q"));
}

TEST(SelftestMount, WithoutTheFuseDeviceTheDriveIsUnavailable) {
  LUMEN_SKIP_WITHOUT_FUSE();
  EXPECT_TRUE(drivehost::winfsp_available());
  TempFolder home, backing;
  // A mount namespace of its own whose /dev has no fuse node.
  const auto result = run_probe({"unshare", "-m", "sh", "-c",
                                 "mount -t tmpfs none /dev && exec env HOME=\"$0\" \"$1\" \"$2\" Q",
                                 home.path.string(), LUMEN_SELFTEST_PROBE, backing.path.string()});
  // When unshare or the tmpfs mount fails, the probe never runs and prints nothing, so the test
  // skips instead of failing.
  if (result.exit_code == 1 && result.output.empty()) GTEST_SKIP() << "no mount namespaces here";
  EXPECT_EQ(result.output, "[selftest] WinFsp available: false\n"
                           "[selftest] MOUNT FAILED: WinFsp is not installed.\n");
  EXPECT_EQ(result.exit_code, 1);
}

TEST(SelftestFolders, APlantedLinkCannotRedirectAFixedFolder) {
  TempFolder shared, victim;
  std::ofstream(victim.path / "keep.txt") << "mine";
  const auto fixed = shared.path / "lhd-cache-selftest";
  std::filesystem::create_directory_symlink(victim.path, fixed);
  // The helper must swap the link for a real directory, leaving keep.txt in the link's target
  // untouched.
  ASSERT_TRUE(make_fresh_selftest_folder(fixed).has_value());
  EXPECT_FALSE(std::filesystem::is_symlink(fixed));
  EXPECT_TRUE(std::filesystem::is_directory(fixed));
  EXPECT_TRUE(std::filesystem::exists(victim.path / "keep.txt"));
  // Removal, too, takes the link away and leaves its target alone.
  std::filesystem::remove(fixed);
  std::filesystem::create_directory_symlink(victim.path, fixed);
  ASSERT_TRUE(remove_selftest_folder(fixed).has_value());
  EXPECT_FALSE(std::filesystem::exists(fixed));
  EXPECT_TRUE(std::filesystem::exists(victim.path / "keep.txt"));
}

}  // namespace
}  // namespace lumen::testing
