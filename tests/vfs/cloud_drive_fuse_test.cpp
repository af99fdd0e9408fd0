// The cloud drive mounted with FUSE over the stand-in: POSIX rules, a long random run whose
// result must be what the service holds, and the way editors and archivers write files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/changes.hpp"
#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"
#include "drivehost/conformance/posix_semantics.hpp"
#include "drivehost/conformance/random_exerciser.hpp"
#include "drivehost/fuse_fixture.hpp"
#include "src/platform/process.hpp"
#include "src/vfs/api_remote_store.hpp"
#include "src/vfs/cloud_mount.hpp"
#include "src/vfs/feed_rows.hpp"

namespace lumen::testing {
namespace {

namespace fs = std::filesystem;

class MountedCloudDrive : public ServiceTest {
 protected:
  void SetUp() override {
    LUMEN_SKIP_WITHOUT_FUSE();
    ServiceTest::SetUp();
    **token->lock() = account.token;
    auto mounted = mount_cloud_drive(std::make_unique<ApiRemoteStore>(base, token), dir.path() / "cache",
                                     drive.path.string(), 0, 0);
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    host = std::move(*mounted);
  }
  void TearDown() override { unmount(); }
  void unmount() {
    if (host) unmount_cloud_drive(std::move(host));
    if (drivehost::is_mount_point(drive.path)) drivehost::detach_mount(drive.path);
  }

  fs::path on_drive(const std::string& path) const { return drive.path / path; }

  // The service's live items by drive path (several items may share one path).
  std::multimap<std::string, CloudFsNode> cloud_items() {
    auto history = list_change_history(base, account.token);
    EXPECT_TRUE(history.has_value());
    std::multimap<std::string, CloudFsNode> items;
    for (TreeEntry& row : listing_rows(history.value_or(std::vector<DriveChange>{}))) {
      items.emplace(std::move(row.path), std::move(row.node));
    }
    return items;
  }
  std::string cloud_bytes(const CloudFsNode& node) {
    ApiRemoteStore store(base, token);
    const fs::path copy = dir.path() / ("cloud-" + node.id);
    EXPECT_TRUE(store.fetch_to(node, copy).has_value());
    return read_file(copy);
  }
  // What the service holds at the path, when exactly one item is there.
  std::optional<std::string> cloud_file(const std::string& path) {
    const auto items = cloud_items();
    if (items.count(path) != 1) return std::nullopt;
    return cloud_bytes(items.find(path)->second);
  }

  SharedToken token = std::make_shared<Locked<std::string>>();
  TempFolder drive;
  std::unique_ptr<DriveHost> host;
};

int run(const std::vector<std::string>& argv) {
  const auto result = platform::run_process(argv, {.capture_output = false, .discard_errors = false});
  return result ? result->exit_code : -1;
}

TEST_F(MountedCloudDrive, PosixSemantics) {
  EXPECT_THAT(conformance::posix_semantics_failures(drive.path), ::testing::IsEmpty());
}

TEST_F(MountedCloudDrive, RandomOperationsEndAsTheServiceHoldsThem) {
  ASSERT_EQ(::mkdir(on_drive("random").c_str(), 0755), 0);
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_random_operations(on_drive("random"), {.seed = seed});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The run closed every file and checked it through the drive; the service must hold the same.
  for (const auto& entry : fs::directory_iterator(on_drive("random"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(cloud_file("random\\" + name), read_file(entry.path())) << "seed " << seed << ": " << name;
  }
}

TEST_F(MountedCloudDrive, AnEditorStyleSaveLeavesOneFileWithTheNewContent) {
  write_file(on_drive("notes.txt"), "first draft");
  write_file(on_drive(".notes.txt.swp"), "second draft");
  ASSERT_EQ(std::rename(on_drive(".notes.txt.swp").c_str(), on_drive("notes.txt").c_str()), 0);
  EXPECT_EQ(read_file(on_drive("notes.txt")), "second draft");
  const auto items = cloud_items();
  EXPECT_EQ(items.count("notes.txt"), 1u);
  EXPECT_EQ(items.count(".notes.txt.swp"), 0u);
  EXPECT_EQ(cloud_file("notes.txt"), "second draft");
}

TEST_F(MountedCloudDrive, CopiesAndUnpacksASmallTree) {
  const fs::path source = dir.path() / "tree";
  fs::create_directories(source / "sub" / "deeper");
  write_file(source / "a.txt", "alpha");
  write_file(source / "sub" / "b.bin", random_bytes(70'000, 7));
  write_file(source / "sub" / "deeper" / "c.txt", "");
  write_file(source / "sub" / "deeper" / "d.txt", "delta");
  ASSERT_EQ(run({"cp", "-a", source.string(), on_drive("copied").string()}), 0);
  ASSERT_EQ(run({"tar", "-cf", (dir.path() / "tree.tar").string(), "-C", dir.path().string(), "tree"}), 0);
  ASSERT_EQ(::mkdir(on_drive("unpacked").c_str(), 0755), 0);
  ASSERT_EQ(run({"tar", "-xf", (dir.path() / "tree.tar").string(), "-C", on_drive("unpacked").string()}), 0);
  EXPECT_EQ(run({"diff", "-r", source.string(), on_drive("copied").string()}), 0);
  EXPECT_EQ(run({"diff", "-r", source.string(), on_drive("unpacked/tree").string()}), 0);
  EXPECT_EQ(cloud_file("copied\\sub\\b.bin"), random_bytes(70'000, 7));
  EXPECT_EQ(cloud_file("unpacked\\tree\\sub\\deeper\\d.txt"), "delta");
  EXPECT_EQ(cloud_file("unpacked\\tree\\sub\\deeper\\c.txt"), "");
}

// Large reads are answered from the cache file itself: what one open wrote and the cloud does
// not have yet is what another open reads, and a cut shows at once.
TEST_F(MountedCloudDrive, LargeReadsSeeUnsentWritesAndCuts) {
  const std::string written = random_bytes(300'000, 3);
  const int writer = ::open(on_drive("big.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, written.data(), written.size()), static_cast<ssize_t>(written.size()));
  const int reader = ::open(on_drive("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string seen(1 << 20, '\0');
  ASSERT_EQ(::pread(reader, seen.data(), seen.size(), 0), 300'000);
  EXPECT_EQ(seen.substr(0, 300'000), written);

  ASSERT_EQ(::ftruncate(writer, 100'000), 0);
  ASSERT_EQ(::pread(reader, seen.data(), 200'000, 0), 100'000);
  EXPECT_EQ(seen.substr(0, 100'000), written.substr(0, 100'000));
  EXPECT_EQ(::pread(reader, seen.data(), 64 * 1024, 150'000), 0);
  const std::string rewritten = random_bytes(100'000, 4);
  ASSERT_EQ(::pwrite(writer, rewritten.data(), rewritten.size(), 0), 100'000);
  ASSERT_EQ(::pread(reader, seen.data(), 200'000, 0), 100'000);
  EXPECT_EQ(seen.substr(0, 100'000), rewritten);
  EXPECT_EQ(::close(writer), 0);
  EXPECT_EQ(::close(reader), 0);
  EXPECT_EQ(cloud_file("big.bin"), rewritten);
}

TEST_F(MountedCloudDrive, AFailedWriteBackFailsCloseAndReachesTheServiceAtUnmount) {
  fault({{"path", "/api/storage/upload-url"}, {"status", 500}, {"body", "down"}, {"times", 8}});
  const int fd = ::open(on_drive("kept.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept", 4), 4);
  EXPECT_EQ(::close(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(read_file(on_drive("kept.txt")), "kept");
  clear_faults(account.token);
  unmount();
  EXPECT_EQ(cloud_file("kept.txt"), "kept");
}

TEST_F(MountedCloudDrive, UnmountWithAFileOpenWritesItBackAndReturnsPromptly) {
  const int fd = ::open(on_drive("open.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "unsaved", 7), 7);
  const auto unmount_now = [&] { unmount_cloud_drive(std::move(host)); };
  ASSERT_TRUE(stop_returns_within(unmount_now, fd, std::chrono::seconds(5)));
  EXPECT_FALSE(drivehost::is_mount_point(drive.path));
  EXPECT_EQ(::write(fd, "more", 4), -1);
  ::close(fd);
  EXPECT_EQ(cloud_file("open.txt"), "unsaved");
}

// The requests this account made since the log held `from` entries, as "METHOD path" with the
// query left out and every object-store request named "PUT object".
std::vector<std::string> requests_since(const std::vector<LoggedRequest>& log, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].origin == "object") {
      out.push_back(log[i].method + " object");
    } else {
      out.push_back(log[i].method + " " + log[i].path.substr(0, log[i].path.find('?')));
    }
  }
  return out;
}

// A shell's redirection closes a duplicate of the new file's descriptor before anything is
// written: the file still goes up once, with its content; into a folder the drive already
// knows, without looking the folder up again.
TEST_F(MountedCloudDrive, ARedirectedNewFileGoesUpOnceWithItsContent) {
  const std::vector<std::string> one_upload = {"POST /api/storage/upload-url", "PUT object",
                                               "POST /api/storage/confirm"};
  std::size_t from = log().size();
  ASSERT_EQ(run({"sh", "-c", "echo x > " + on_drive("echo.txt").string()}), 0);
  EXPECT_EQ(requests_since(log(), from), one_upload);
  EXPECT_EQ(cloud_file("echo.txt"), "x\n");

  ASSERT_EQ(::mkdir(on_drive("sub").c_str(), 0755), 0);
  from = log().size();
  for (const char* name : {"a.txt", "b.txt"}) {
    ASSERT_EQ(run({"sh", "-c", "echo x > " + on_drive("sub/").string() + name}), 0);
  }
  const std::vector<std::string> two_uploads = {one_upload[0], one_upload[1], one_upload[2],
                                                one_upload[0], one_upload[1], one_upload[2]};
  EXPECT_EQ(requests_since(log(), from), two_uploads);
  EXPECT_EQ(cloud_file("sub\\b.txt"), "x\n");

  // Made and closed with nothing written: it still reaches the cloud, once.
  ASSERT_EQ(run({"touch", on_drive("touched.txt").string()}), 0);
  unmount();
  EXPECT_EQ(cloud_file("touched.txt"), "");
}

// dd makes its output the same way; over the single-upload limit the new file goes in parts,
// as any upload does.
TEST_F(MountedCloudDrive, ANewFileOverTheSingleUploadLimitGoesUpInParts) {
  account = create_account({.max_single_upload = kSingleUploadMax});
  **token->lock() = account.token;
  const fs::path source = dir.path() / "source.bin";
  write_file(source, random_bytes(kSingleUploadMax + 1'000'000, 9));
  ASSERT_EQ(run({"dd", "if=" + source.string(), "of=" + on_drive("big.bin").string(), "bs=1M", "status=none"}), 0);
  EXPECT_EQ(cloud_file("big.bin"), read_file(source));
  EXPECT_THAT(requests("POST", "/api/storage/upload-url"), ::testing::IsEmpty());
  EXPECT_THAT(requests("POST", "/api/storage/files/"), ::testing::IsEmpty());
  EXPECT_THAT(requests("POST", "/api/storage/multipart/complete"), ::testing::SizeIs(1));
}

// A slow upload at one file's close holds up that close only: the drive still lists folders
// and reads files it has cached meanwhile.
TEST_F(MountedCloudDrive, ListingsAndCachedReadsGoOnWhileAWriteBackWaits) {
  using Clock = std::chrono::steady_clock;
  write_file(on_drive("cached.txt"), "cached");
  ASSERT_EQ(read_file(on_drive("cached.txt")), "cached");
  fault({{"path", "/api/storage/confirm"}, {"delayMs", 5'000}});
  const auto writer_started = Clock::now();
  std::thread writer([&] { write_file(on_drive("slow.txt"), "slow"); });
  while (object_puts().size() < 2 && Clock::now() - writer_started < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto started = Clock::now();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(drive.path)) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ::testing::Contains("cached.txt"));
  EXPECT_EQ(read_file(on_drive("cached.txt")), "cached");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  writer.join();
  EXPECT_GE(Clock::now() - writer_started, std::chrono::seconds(4));
  EXPECT_EQ(cloud_file("slow.txt"), "slow");
}

// A service that stops answering: the close fails in bounded time with the bytes still on the
// drive, stopping the drive is not held up for longer, and the next mount sends them.
TEST_F(MountedCloudDrive, AStalledServiceFailsCloseInBoundedTimeAndLosesNothing) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kBound = std::chrono::seconds(20);  // four attempts of one idle second, and their pauses
  const auto remount = [&](std::chrono::seconds idle_limit) {
    auto mounted = mount_cloud_drive(std::make_unique<ApiRemoteStore>(base, token, idle_limit), dir.path() / "cache",
                                     drive.path.string(), 0, 0);
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    host = std::move(*mounted);
  };
  unmount();
  remount(std::chrono::seconds(1));
  fault({{"path", "/api/storage/*"}, {"delayMs", 60'000}, {"times", 100}});

  auto started = Clock::now();
  const int fd = ::open(on_drive("stalled.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept", 4), 4);
  EXPECT_EQ(::close(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_LT(Clock::now() - started, kBound);
  EXPECT_EQ(read_file(on_drive("stalled.txt")), "kept");

  started = Clock::now();
  unmount();
  EXPECT_LT(Clock::now() - started, kBound);
  clear_faults(account.token);
  remount(kDriveRequestIdleLimit);
  EXPECT_EQ(cloud_file("stalled.txt"), "kept");
}

TEST(CloudDriveMount, AFailedListingMountsNothing) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder drive, cache;
  auto token = std::make_shared<Locked<std::string>>("not a token");
  auto mounted = mount_cloud_drive(std::make_unique<ApiRemoteStore>(test_service().api_base, token), cache.path,
                                   drive.path.string(), 0, 0);
  ASSERT_FALSE(mounted.has_value());
  EXPECT_EQ(mounted.error(), "Could not load the cloud drive's files.");
  EXPECT_FALSE(drivehost::is_mount_point(drive.path));
}

}  // namespace
}  // namespace lumen::testing
