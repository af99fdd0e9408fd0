// mount_vfs and unmount_vfs on a drive letter, against the stand-in.
#include <gtest/gtest.h>
#include <algorithm>
#include <future>
#include <sys/statvfs.h>

#include "core/changes.hpp"
#include "core/transfer_fixture.hpp"
#include "drivehost/fuse_fixture.hpp"
#include "src/commands/dispatcher.hpp"
#include "src/host/states.hpp"
#include "src/vfs/cloud_mount.hpp"
#include "src/vfs/commands.hpp"
#include "src/vfs/feed_rows.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"

namespace lumen::testing {
namespace {

namespace fs = std::filesystem;

// Each test points HOME at a fresh folder in the temp dir, so drive letters become folders under
// it; TearDown unmounts whatever is still mounted, even after a failed check.
class MountCommands : public ServiceTest {
 protected:
  void SetUp() override {
    // Skips before the base setup runs when FUSE is not available.
    LUMEN_SKIP_WITHOUT_FUSE();
    ServiceTest::SetUp();
    setenv("HOME", (dir.path() / "home").c_str(), 1);
    fs::create_directories(dir.path() / "home");
  }
  // The result is ignored because a test may have unmounted already; the test at 370 shows that
  // unmounting with nothing mounted still succeeds.
  void TearDown() override { (void)unmount_vfs(state); }

  fs::path letter_folder(char letter) const { return dir.path() / "home" / "Lumenhold Drives" / std::string(1, letter); }
  CommandResult<Null> mount(const std::string& letter, std::optional<std::uint64_t> total = std::nullopt,
                            std::optional<std::uint64_t> used = std::nullopt) {
    return mount_vfs(events.app(), state, tokens, account.token, letter, total, used);
  }
  // Reads the token that mounting stored in the shared token state, to check that a mount keeps
  // it.
  std::string stored_token() { return **tokens.token->lock(); }

  EventRecorder events;
  VfsState state;
  TokenState tokens;
};

TEST_F(MountCommands, EveryWayOfWritingTheLetterMountsOnIt) {
  // Spaces, case and extra colons all resolve to the Q folder; each round unmounts so the next
  // mount on Q starts clear.
  for (const std::string letter : {" q: ", "Q", "q::"}) {
    ASSERT_TRUE(mount(letter).has_value()) << letter;
    EXPECT_TRUE(drivehost::is_mount_point(letter_folder('Q'))) << letter;
    EXPECT_TRUE(unmount_vfs(state).has_value());
    EXPECT_FALSE(drivehost::is_mount_point(letter_folder('Q'))) << letter;
  }
  EXPECT_EQ(stored_token(), account.token);
}

TEST_F(MountCommands, AnEmptyLetterFailsAndTheTokenStaysStored) {
  // An empty letter gives ":" in the message, and the failure leaves the stored token in place.
  EXPECT_EQ(mount("").error(), "Could not mount drive :.");
  EXPECT_EQ(stored_token(), account.token);
}

TEST_F(MountCommands, TheDriveShowsTheSizesGiven) {
  struct Case {
    std::optional<std::uint64_t> total, used;
    std::uint64_t want_total, want_free;
  };
  // Used above total clamps free space to 0 (130 over 100); when either size is missing the drive
  // shows 0x1000000000 as its total and no free space.
  for (const Case& c : {Case{100, 30, 100, 70}, Case{100, 130, 100, 0}, Case{100, std::nullopt, 0x1000000000ULL, 0},
                        Case{std::nullopt, 30, 0x1000000000ULL, 0}}) {
    // Each round mounts R again without unmounting, so a mount on a letter already mounted must
    // replace the drive there.
    ASSERT_TRUE(mount("R", c.total, c.used).has_value());
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(letter_folder('R').c_str(), &volume), 0);
    EXPECT_EQ(volume.f_blocks * volume.f_frsize, c.want_total);
    EXPECT_EQ(volume.f_bfree * volume.f_frsize, c.want_free);
  }
}

TEST_F(MountCommands, ARemountWritesBackWhatTheOldDriveCouldNotSendFirst) {
  ASSERT_TRUE(mount("S").has_value());
  // One failing upload-url request leaves late.txt unsent by the first drive; the remount must
  // send it, and the history holds exactly one 10-byte late.txt, neither lost nor sent twice.
  fault({{"path", "/api/storage/upload-url"}, {"status", 500}, {"body", "down"}, {"times", 1}});
  write_file(letter_folder('S') / "late.txt", "late bytes");
  ASSERT_TRUE(mount("S").has_value());
  EXPECT_TRUE(drivehost::is_mount_point(letter_folder('S')));
  EXPECT_EQ(read_file(letter_folder('S') / "late.txt"), "late bytes");
  std::size_t found = 0;
  for (const TreeEntry& row : listing_rows(list_change_history(base, account.token).value())) {
    if (row.path == "late.txt" && row.node.size == 10) ++found;
  }
  EXPECT_EQ(found, 1u);
}

// The window learns of each file the drive sent, as of a finished upload, and of none it could not.
TEST_F(MountCommands, EveryFileTheDriveSentIsReportedAsAFinishedUpload) {
  ASSERT_TRUE(mount("T").has_value());
  // The single failing request is expected to hit refused.txt, written first, so only
  // docs\plan.txt gets through.
  fault({{"path", "/api/storage/upload-url"}, {"status", 500}, {"body", "down"}, {"times", 1}});
  write_file(letter_folder('T') / "refused.txt", "never");
  fs::create_directories(letter_folder('T') / "docs");
  write_file(letter_folder('T') / "docs" / "plan.txt", "plan bytes");
  const auto done_events = [](const std::vector<RecordedEvent>& all) {
    return std::count_if(all.begin(), all.end(), [](const RecordedEvent& event) {
      return event.name == "xfer-progress" && event.json()["state"] == "done";
    });
  };
  ASSERT_TRUE(events.wait_until([&](const auto& all) { return done_events(all) >= 1; }));
  const auto reported = events.named("xfer-progress");
  // Exactly one event: the refused file reports nothing and the sent file reports only its
  // finished state, with an id of "dr:" followed by its drive path.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].json(), (nlohmann::json{{"id", "dr:docs\\plan.txt"}, {"name", "plan.txt"}, {"kind", "upload"},
                                                {"done", 10}, {"total", 10}, {"state", "done"}, {"error", nullptr}}));
}

TEST_F(MountCommands, UnmountWithNothingMountedAnswersNull) { EXPECT_TRUE(unmount_vfs(state).has_value()); }

// A mount reads the whole change feed first, however slowly the service sends it: the window's
// dispatch returns at once and answers other calls meanwhile; the mount's answer comes when it ends.
TEST_F(MountCommands, TheWindowAnswersOtherCallsWhileAMountReadsTheFeed) {
  using namespace std::chrono_literals;
  AppHandle app = events.app();
  const auto vfs = std::make_shared<VfsState>();
  // Dispatch finds its states through the app handle, so the test registers its own instead of the
  // fixture's members.
  app.manage(vfs);
  app.manage(std::make_shared<TokenState>());
  fault({{"path", "/api/storage/changes"}, {"delayMs", 3000}, {"times", 1}});
  // Each dispatch must return within a second; the answer arrives later through the Responder,
  // which sets a promise the test waits on.
  const auto dispatch = [&](std::string cmd, nlohmann::json args) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(command_dispatch(Invocation{std::move(cmd), std::move(args), app,
                                            Responder([answer](bool ok, std::string) { answer->set_value(ok); })}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    return answered;
  };
  auto mounted = dispatch("mount_vfs", {{"token", account.token}, {"letter", "M"}});
  auto other = dispatch("app_build", nlohmann::json::object());
  EXPECT_EQ(other.wait_for(1s), std::future_status::ready);
  // The other call has answered while the mount is still reading the change feed delayed by three
  // seconds.
  EXPECT_EQ(mounted.wait_for(0s), std::future_status::timeout);
  ASSERT_EQ(mounted.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(mounted.get());
  EXPECT_TRUE(drivehost::is_mount_point(letter_folder('M')));
  EXPECT_TRUE(unmount_vfs(*vfs).has_value());
}

// The program's end does not wait for a mount still reading the drive's files, which a slow
// service can stretch to minutes: that mount, and any later one, mounts nothing.
TEST_F(MountCommands, TheProgramsEndLeavesAMountReadingTheFeedAndNothingMountsAfterIt) {
  using namespace std::chrono_literals;
  fault({{"path", "/api/storage/changes"}, {"delayMs", 5000}, {"times", 1}});
  auto mounted = std::async(std::launch::async, [&] { return mount("M"); });
  // Waits until state.reading shows the mount is inside the feed read before ending the program.
  ASSERT_TRUE(eventually([&] { return state.reading.load(); }));
  const auto ending = std::chrono::steady_clock::now();
  unmount_vfs_at_end(state);
  EXPECT_LT(std::chrono::steady_clock::now() - ending, 1s);
  // Both the mount caught reading and a fresh mount made after the end fail with
  // kMountGivenUpText.
  for (const auto& answer : {mounted.get(), mount("M")}) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), kMountGivenUpText);
  }
  EXPECT_FALSE(drivehost::is_mount_point(letter_folder('M')));
}

}  // namespace
}  // namespace lumen::testing
