/*
 * Runs the cloud-drive self-test probe as a child process with its own HOME and TMPDIR, then
 * compares its whole report and its exit code. The first test mounts through FUSE and expects the
 * listing, the reads, the edits and the backend calls they cause, and that the drive folder is not
 * left mounted. The second hides the FUSE device and expects the failure report.
 */
#include <gtest/gtest.h>

#include "drivehost/fuse_fixture.hpp"
#include "platform/process.hpp"

namespace lumen::testing {
namespace {

TEST(SelftestVfs, PrintsItsLinesWithTheFourBackendOperationsAndLeavesNoMount) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder home, tmp;
  const auto result = platform::run_process(
      {"env", "HOME=" + home.path.string(), "TMPDIR=" + tmp.path.string(), LUMEN_SELFTEST_VFS_PROBE, " q:"},
      {.capture_output = true, .discard_errors = true});
  ASSERT_TRUE(result.has_value());
  const std::string root = (home.path / "Lumenhold Drives" / "Q").string();
  EXPECT_EQ(result->output, "[vfs] WinFsp available: true\n"
                            "[vfs] mounted  q: (files-on-demand, writable)\n"
                            "[vfs] root listing: [\"docs\", \"hello.txt\"]\n"
                            "[vfs] read " + root + "/hello.txt -> OK\n"
                            "[vfs] read " + root + "/docs/note.txt -> OK\n"
                            "[vfs] read " + root + "/new.txt -> OK\n"
                            "[vfs] read " + root + "/hello.txt -> OK\n"
                            "[vfs] rename new.txt -> renamed.txt OK\n"
                            "[vfs] delete docs\\note.txt OK\n"
                            "[vfs] backend ops: [\"upload new.txt (8 bytes) -> new1\", \"replace f1 (7 bytes)\", "
                            "\"rename new1 -> renamed.txt dir=false\", \"delete f2 dir=false\"]\n"
                            "[vfs] unmounted. RESULT: PASS\n");
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_FALSE(drivehost::is_mount_point(home.path / "Lumenhold Drives" / "Q"));
}

TEST(SelftestVfs, WithoutTheFuseDeviceTheMountSaysSo) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder home, tmp;
  // A mount namespace of its own whose /dev has no fuse node.
  const auto result = platform::run_process(
      {"unshare", "-m", "sh", "-c", "mount -t tmpfs none /dev && exec env HOME=\"$0\" TMPDIR=\"$1\" \"$2\" Q",
       home.path.string(), tmp.path.string(), LUMEN_SELFTEST_VFS_PROBE},
      {.capture_output = true, .discard_errors = true});
  ASSERT_TRUE(result.has_value());
  // Exit 1 with no output means unshare itself failed, since the probe prints its availability
  // line before anything can fail.
  if (result->exit_code == 1 && result->output.empty()) GTEST_SKIP() << "no mount namespaces here";
  EXPECT_EQ(result->output, "[vfs] WinFsp available: false\n"
                            "[vfs] MOUNT FAILED: WinFsp is not installed.\n");
  EXPECT_EQ(result->exit_code, 1);
}

}  // namespace
}  // namespace lumen::testing
