// The cloud drive mounted with FUSE over the stand-in: POSIX rules, a long random run whose
// result must be what the service holds, and the way editors and archivers write files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "core/changes.hpp"
#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"
#include "drivehost/conformance/posix_semantics.hpp"
#include "drivehost/conformance/random_exerciser.hpp"
#include "drivehost/fuse_fixture.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "support/byte_difference.hpp"
#include "support/eventually.hpp"
#include "src/vfs/api_remote_store.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_mount.hpp"
#include "src/vfs/feed_rows.hpp"
#include "src/vfs/unsent_record.hpp"

namespace lumen::testing {
namespace {

namespace fs = std::filesystem;

// A cloud drive over this test's account of the stand-in, mounted when the test asks.
class CloudDriveOverService : public ServiceTest {
 protected:
  void SetUp() override {
    LUMEN_SKIP_WITHOUT_FUSE();
    ServiceTest::SetUp();
    **token->lock() = account.token;
  }
  void TearDown() override { unmount(); }
  fs::path cache() const { return dir.path() / "cache"; }
  // This account's own folder in the cache.
  fs::path own_cache() const { return cache() / account_cache_folder_name(account.id).value(); }
  void mount() {
    auto mounted = mount_cloud_drive(std::make_unique<ApiRemoteStore>(base, token), cache(), drive.path.string(), 0, 0);
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    host = std::move(*mounted);
  }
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
  // Each file in the drive's folder is what the service holds at its path, and the names match:
  // a send taken for a conflict leaves a copy in the cloud alone. One listing serves every file.
  void expect_the_service_holds(const std::string& folder, std::uint64_t seed) {
    const auto items = cloud_items();
    std::vector<std::string> shown;
    for (const auto& entry : fs::directory_iterator(on_drive(folder))) {
      const std::string path = folder + "\\" + entry.path().filename().string();
      shown.push_back(path);
      ASSERT_EQ(items.count(path), 1u) << "seed " << seed << ": the service holds no single file at " << path;
      EXPECT_EQ(byte_difference(cloud_bytes(items.find(path)->second), read_file(entry.path())), "")
          << "seed " << seed << ": " << path;
    }
    std::vector<std::string> held;
    for (const auto& [path, node] : items) {
      if (path.starts_with(folder + "\\")) held.push_back(path);
    }
    std::ranges::sort(shown);
    EXPECT_EQ(held, shown) << "seed " << seed;
  }

  SharedToken token = std::make_shared<Locked<std::string>>();
  TempFolder drive;
  std::unique_ptr<DriveHost> host;
};

class MountedCloudDrive : public CloudDriveOverService {
 protected:
  void SetUp() override {
    CloudDriveOverService::SetUp();
    if (!IsSkipped()) mount();
  }
};

int run(const std::vector<std::string>& argv) {
  const auto result = platform::run_process(argv, {.capture_output = false, .discard_errors = false});
  return result ? result->exit_code : -1;
}

// Another computer's change: the cloud's file at the path replaced, or a new one uploaded there.
std::expected<void, std::string> change_in_the_cloud(const std::string& base, const SharedToken& token,
                                                     const std::multimap<std::string, CloudFsNode>& items,
                                                     const fs::path& relative, const fs::path& content) {
  std::string path = relative.string();
  std::replace(path.begin(), path.end(), '/', '\\');
  ApiRemoteStore elsewhere(base, token);
  const auto found = items.find(path);
  auto sent = found == items.end() ? elsewhere.upload_new(path, content)
                                   : elsewhere.replace_content(found->second.id, relative.filename().string(), content);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

TEST_F(MountedCloudDrive, PosixSemantics) {
  const conformance::OutsideHooks hooks{
      .change_elsewhere = [&](const fs::path& relative, std::string_view bytes) {
        return change_in_the_cloud(base, token, cloud_items(), relative, file_with("elsewhere", std::string(bytes)));
      },
      .remount = [&]() -> std::expected<void, std::string> {
        unmount();
        mount();
        if (!host) return std::unexpected(std::string("no mount"));
        return {};
      },
      .keeps_changes_made_elsewhere = true,
  };
  EXPECT_THAT(conformance::posix_semantics_failures(drive.path, hooks), ::testing::IsEmpty());
}

TEST_F(MountedCloudDrive, RandomOperationsEndAsTheServiceHoldsThem) {
  ASSERT_EQ(::mkdir(on_drive("random").c_str(), 0755), 0);
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_random_operations(on_drive("random"), {.seed = seed});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The run closed every file and checked it through the drive; the service must hold the same.
  expect_the_service_holds("random", seed);
}

// fsx's kind of run on files of one folder while another program renames folders elsewhere on
// the drive: a folder's rename must leave what the run's closes sent meanwhile as they left it.
TEST_F(MountedCloudDrive, RandomOperationsBesideFolderRenamesEndAsTheServiceHoldsThem) {
  ASSERT_EQ(::mkdir(on_drive("random").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(on_drive("other").c_str(), 0755), 0);
  const auto seed = conformance::exerciser_seed();
  const auto outcome = conformance::exercise_beside_folder_renames(on_drive("random"), on_drive("other"),
                                                                   {.seed = seed, .operations = 3'000});
  ASSERT_TRUE(outcome.run.has_value()) << outcome.run.error();
  EXPECT_EQ(outcome.renamer_failure, "") << "after " << outcome.rounds << " rounds";
  EXPECT_GT(outcome.rounds, 1);
  expect_the_service_holds("random", seed);
}

// A folder the drive shows empty may hold what another computer put there since the mount:
// rmdir refuses it, and the cloud keeps it all.
TEST_F(MountedCloudDrive, RmdirOfAFolderThatHoldsItemsInTheCloudFailsAndDeletesNothing) {
  ASSERT_EQ(::mkdir(on_drive("shared").c_str(), 0755), 0);
  ApiRemoteStore elsewhere(base, token);
  ASSERT_TRUE(elsewhere.upload_new("shared\\theirs.txt", file_with("theirs.txt", "theirs")).has_value());
  errno = 0;
  EXPECT_EQ(::rmdir(on_drive("shared").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(cloud_items().count("shared"), 1u);
  EXPECT_EQ(cloud_file("shared\\theirs.txt"), "theirs");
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

// The refusals come slowly, so the writer's release may still be trying the change when the
// unmount begins: that try's failure, heard only while the unmount waits, must not leave the
// change for the next mount when the service answers again.
TEST_F(MountedCloudDrive, AFailedWriteBackFailsCloseAndReachesTheServiceAtUnmount) {
  fault({{"path", "/api/storage/upload-url"}, {"status", 500}, {"body", "down"}, {"delayMs", 400}, {"times", 8}});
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

// A shell's redirection closes a duplicate of the new file's descriptor before anything is
// written: the file still goes up once, with its content; into a folder the drive already
// knows, without looking the folder up again.
TEST_F(MountedCloudDrive, ARedirectedNewFileGoesUpOnceWithItsContent) {
  const std::vector<std::string> one_upload = {"POST /api/storage/upload-url", "PUT object",
                                               "POST /api/storage/confirm"};
  std::size_t from = log().size();
  ASSERT_EQ(run({"sh", "-c", "echo x > " + on_drive("echo.txt").string()}), 0);
  // A folder the drive did not make is asked first for a file of the name it got meanwhile.
  std::vector<std::string> looked_first = {"GET /api/storage/search"};
  looked_first.insert(looked_first.end(), one_upload.begin(), one_upload.end());
  EXPECT_EQ(requests_since(log(), from), looked_first);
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

// A rename and a move of a file the drive has read ask whether the cloud still has that content
// before their own request and whether it kept another since, after it, nothing more (their
// replies tell the file's new date); the next write-back takes that date for the drive's own,
// not for a conflict.
TEST_F(MountedCloudDrive, ARenameOrAMoveSendsItsRequestAlone) {
  using ::testing::ElementsAre;
  using ::testing::EndsWith;
  write_file(on_drive("r.txt"), "r");
  EXPECT_EQ(read_file(on_drive("r.txt")), "r");
  ASSERT_EQ(::mkdir(on_drive("into").c_str(), 0755), 0);
  const std::size_t from = log().size();
  ASSERT_EQ(std::rename(on_drive("r.txt").c_str(), on_drive("s.txt").c_str()), 0);
  ASSERT_EQ(std::rename(on_drive("s.txt").c_str(), on_drive("into/s.txt").c_str()), 0);
  EXPECT_THAT(requests_since(log(), from),
              ElementsAre(EndsWith("/versions"), EndsWith("/rename"), EndsWith("/versions"), EndsWith("/versions"),
                          EndsWith("/move"), EndsWith("/versions")));
  write_file(on_drive("into/s.txt"), "changed");
  EXPECT_EQ(cloud_file("into\\s.txt"), "changed");
  EXPECT_EQ(cloud_items().size(), 2u);  // the folder and the file: no conflict copy
}

// Another computer replaced a file the drive had read with other bytes of the same length; a
// rename on the drive must not make that change look like the drive's own: the edit after it
// goes up as a conflict copy, and the cloud keeps the other computer's content.
TEST_F(MountedCloudDrive, ARenameKeepsAChangeMadeElsewhereAChange) {
  write_file(on_drive("hello.txt"), "hello, world!");
  EXPECT_EQ(read_file(on_drive("hello.txt")), "hello, world!");
  const auto items = cloud_items();
  ASSERT_EQ(items.count("hello.txt"), 1u);
  ASSERT_TRUE(ApiRemoteStore(base, token).replace_content(items.find("hello.txt")->second.id, "hello.txt",
                                                          file_with("theirs.txt", "HELLO, WORLD!")));
  ASSERT_EQ(std::rename(on_drive("hello.txt").c_str(), on_drive("greeting.txt").c_str()), 0);
  const int fd = ::open(on_drive("greeting.txt").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, "howdy", 5, 0), 5);
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(cloud_file("greeting.txt"), "HELLO, WORLD!");
  EXPECT_EQ(cloud_file("greeting (conflict copy).txt"), "howdy, world!");
}

// Another computer replaced or deleted a file after the mount. What the drive does over that file
// never sends the other computer's version to the Trash: an editor's save, written to a
// temporary file renamed over the name, leaves the cloud's file and goes up beside it as a
// conflict copy, as a save in place would; an rm leaves it in the cloud. A file the cloud no
// longer has is simply replaced, and an unchanged one replaced or removed as usual.
TEST_F(CloudDriveOverService, ReplacingOrRemovingAFileKeepsAVersionMadeElsewhere) {
  enum class Elsewhere { none, replaced, deleted };
  enum class Act { save_by_rename, rm };
  struct Case {
    std::string name;
    Elsewhere elsewhere;
    Act act;
    bool read_here;
    bool open_here;  // a descriptor of the drive's still holds it open
    std::optional<std::string> cloud;  // the cloud's file at the name afterwards
    std::optional<std::string> copy;   // its conflict copy
  };
  const std::vector<Case> cases{
      {"save-over-changed-read", Elsewhere::replaced, Act::save_by_rename, true, false, "theirs", "mine"},
      {"save-over-changed-unread", Elsewhere::replaced, Act::save_by_rename, false, false, "theirs", "mine"},
      {"save-over-changed-open", Elsewhere::replaced, Act::save_by_rename, true, true, "theirs", "mine"},
      {"save-over-unchanged", Elsewhere::none, Act::save_by_rename, true, false, "mine", std::nullopt},
      {"save-over-deleted", Elsewhere::deleted, Act::save_by_rename, true, false, "mine", std::nullopt},
      {"rm-changed", Elsewhere::replaced, Act::rm, true, false, "theirs", std::nullopt},
      {"rm-unchanged", Elsewhere::none, Act::rm, true, false, std::nullopt, std::nullopt},
  };
  ApiRemoteStore elsewhere(base, token);
  std::map<std::string, std::string> ids;
  for (const Case& c : cases) {
    const auto made = elsewhere.upload_new(c.name + ".txt", file_with(c.name, "ours"));
    ASSERT_TRUE(made.has_value()) << c.name;
    ids[c.name] = made->id;
  }
  mount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name + ".txt";
    const std::string temporary = "." + name + ".tmp";
    if (c.read_here) {
      EXPECT_EQ(read_file(on_drive(name)), "ours");
    }
    const platform::UniqueFd held(c.open_here ? ::open(on_drive(name).c_str(), O_RDONLY) : -1);
    if (c.elsewhere == Elsewhere::replaced) {
      ASSERT_TRUE(elsewhere.replace_content(ids[c.name], name, file_with("theirs", "theirs")));
    } else if (c.elsewhere == Elsewhere::deleted) {
      ASSERT_TRUE(elsewhere.delete_remote(ids[c.name], false));
    }
    if (c.act == Act::save_by_rename) {
      write_file(on_drive(temporary), "mine");
      EXPECT_EQ(std::rename(on_drive(temporary).c_str(), on_drive(name).c_str()), 0) << ::strerrordesc_np(errno);
      EXPECT_EQ(read_file(on_drive(name)), c.cloud);
    } else {
      EXPECT_EQ(::unlink(on_drive(name).c_str()), 0) << ::strerrordesc_np(errno);
    }
    const auto items = cloud_items();
    EXPECT_EQ(items.count(temporary), 0u);
    EXPECT_EQ(cloud_file(name), c.cloud);
    EXPECT_EQ(cloud_file(c.name + " (conflict copy).txt"), c.copy);
    if (c.elsewhere == Elsewhere::replaced) {
      EXPECT_EQ(items.count(name) == 1 ? items.find(name)->second.id : "", ids[c.name]);
      EXPECT_THAT(requests("DELETE", "/api/storage/files/" + ids[c.name]), ::testing::IsEmpty());
    }
  }
}

// An rm left a file changed elsewhere in the cloud; its folder is then renamed, and the cloud
// moves the file with it. A save by rename onto its name in the renamed folder keeps it all the
// same, as it would in the folder's old place.
TEST_F(CloudDriveOverService, AFileAnRmLeftInTheCloudIsKeptAfterItsFolderIsRenamed) {
  ApiRemoteStore elsewhere(base, token);
  const auto made = elsewhere.upload_new("Box\\kept.txt", file_with("kept.txt", "ours"));
  ASSERT_TRUE(made.has_value());
  mount();
  EXPECT_EQ(read_file(on_drive("Box/kept.txt")), "ours");
  ASSERT_TRUE(elsewhere.replace_content(made->id, "kept.txt", file_with("theirs", "theirs")));
  ASSERT_EQ(::unlink(on_drive("Box/kept.txt").c_str()), 0) << ::strerrordesc_np(errno);
  ASSERT_EQ(std::rename(on_drive("Box").c_str(), on_drive("Crate").c_str()), 0) << ::strerrordesc_np(errno);
  write_file(on_drive("Crate/.kept.txt.tmp"), "mine");
  EXPECT_EQ(std::rename(on_drive("Crate/.kept.txt.tmp").c_str(), on_drive("Crate/kept.txt").c_str()), 0)
      << ::strerrordesc_np(errno);
  EXPECT_EQ(cloud_file("Crate\\kept.txt"), "theirs");
  EXPECT_EQ(cloud_file("Crate\\kept (conflict copy).txt"), "mine");
  EXPECT_THAT(requests("DELETE", "/api/storage/files/" + made->id), ::testing::IsEmpty());
}

// A file the drive has not fetched yet, opened and removed before the descriptor read it: the
// descriptor goes on reading, writing and cutting what the file held.
TEST_F(MountedCloudDrive, AnUnreadCloudFileRemovedWhileOpenKeepsAnsweringItsDescriptor) {
  unmount();
  ASSERT_TRUE(ApiRemoteStore(base, token).upload_new("unread.txt", file_with("unread.txt", "cloud bytes")));
  mount();
  const int fd = ::open(on_drive("unread.txt").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::unlink(on_drive("unread.txt").c_str()), 0);
  char back[11] = {};
  EXPECT_EQ(::pread(fd, back, sizeof back, 0), 11) << ::strerrordesc_np(errno);
  EXPECT_EQ(std::string_view(back, sizeof back), "cloud bytes");
  EXPECT_EQ(::pwrite(fd, "C", 1, 0), 1) << ::strerrordesc_np(errno);
  EXPECT_EQ(::ftruncate(fd, 5), 0) << ::strerrordesc_np(errno);
  EXPECT_EQ(::pread(fd, back, sizeof back, 0), 5);
  EXPECT_EQ(std::string_view(back, 5), "Cloud");
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(cloud_items().count("unread.txt"), 0u);
}

// Names differ by letter case, as in the cloud: each name reaches its own item only, and a
// change of case alone, of a file or of a folder, reaches the cloud.
TEST_F(MountedCloudDrive, EachNameReachesItsOwnItemAndACaseOnlyRenameIsSent) {
  ApiRemoteStore elsewhere(base, token);
  ASSERT_TRUE(elsewhere.upload_new("note.txt", file_with("lower", "lower bytes")));
  ASSERT_TRUE(elsewhere.upload_new("NOTE.txt", file_with("upper", "UPPER BYTES")));
  ASSERT_TRUE(elsewhere.upload_new("Pics\\a.jpg", file_with("a", "a")));
  ASSERT_TRUE(elsewhere.upload_new("PICS\\b.jpg", file_with("b", "b")));
  unmount();
  mount();
  EXPECT_EQ(read_file(on_drive("note.txt")), "lower bytes");
  EXPECT_EQ(read_file(on_drive("NOTE.txt")), "UPPER BYTES");
  EXPECT_TRUE(fs::exists(on_drive("Pics/a.jpg")));
  EXPECT_FALSE(fs::exists(on_drive("Pics/b.jpg")));
  EXPECT_TRUE(fs::exists(on_drive("PICS/b.jpg")));
  ASSERT_EQ(::unlink(on_drive("note.txt").c_str()), 0);
  EXPECT_EQ(cloud_items().count("note.txt"), 0u);
  EXPECT_EQ(cloud_file("NOTE.txt"), "UPPER BYTES");
  ASSERT_EQ(::unlink(on_drive("PICS/b.jpg").c_str()), 0);
  ASSERT_EQ(::rmdir(on_drive("PICS").c_str()), 0);
  EXPECT_EQ(cloud_file("Pics\\a.jpg"), "a");

  ASSERT_EQ(::mkdir(on_drive("Docs").c_str(), 0755), 0);
  // A path typed in another case names no folder, and none is made in the cloud for it.
  errno = 0;
  EXPECT_EQ(::open(on_drive("docs/x.txt").c_str(), O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(::mkdir(on_drive("DOCS").c_str(), 0755), 0);
  EXPECT_EQ(cloud_items().count("DOCS"), 1u);
  ASSERT_EQ(::rmdir(on_drive("DOCS").c_str()), 0);
  write_file(on_drive("Docs/a.txt"), "a");
  ASSERT_EQ(run({"mv", on_drive("Docs/a.txt").string(), on_drive("Docs/A.txt").string()}), 0);
  ASSERT_EQ(run({"mv", on_drive("Docs").string(), on_drive("DOCS").string()}), 0);
  unmount();
  const auto items = cloud_items();
  EXPECT_EQ(items.count("Docs"), 0u);
  EXPECT_EQ(items.count("DOCS"), 1u);
  EXPECT_EQ(cloud_file("DOCS\\A.txt"), "a");
  mount();
  EXPECT_EQ(read_file(on_drive("DOCS/A.txt")), "a");
}

// The service took the upload but its reply never arrived: the next try finds the file and
// sends nothing again, and a file of that name someone else made meanwhile stays beside it.
TEST_F(MountedCloudDrive, AnUploadWhoseReplyWasLostIsNotSentAgain) {
  fault({{"path", "/api/storage/confirm"}, {"emptyBody", true}});
  const int fd = ::open(on_drive("lost.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "once", 4), 4);
  const int closed = ::close(fd);
  ASSERT_TRUE(ApiRemoteStore(base, token).upload_new("theirs.txt", file_with("theirs.txt", "theirs")));
  write_file(on_drive("theirs.txt"), "mine!");
  unmount();
  EXPECT_EQ(closed, -1);
  EXPECT_EQ(cloud_items().count("lost.txt"), 1u);
  EXPECT_EQ(cloud_file("lost.txt"), "once");
  EXPECT_EQ(cloud_file("theirs.txt"), "theirs");
  EXPECT_EQ(cloud_file("theirs (conflict copy).txt"), "mine!");
}

// The service took a new file but its reply never arrived: removing or renaming the file looks
// for it first, so the cloud neither keeps the removed file (to show it at the next mount) nor
// ends with both names.
TEST_F(MountedCloudDrive, RmOrMvAfterALostUploadReplyActsOnTheCloudsFile) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed);
    const std::string name = removed ? "gone.txt" : "old.txt";
    fault({{"path", "/api/storage/confirm"}, {"emptyBody", true}});
    const int fd = ::open(on_drive(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "once", 4), 4);
    EXPECT_EQ(::close(fd), -1);
    if (removed) {
      ASSERT_EQ(::unlink(on_drive(name).c_str()), 0);
    } else {
      ASSERT_EQ(std::rename(on_drive(name).c_str(), on_drive("new.txt").c_str()), 0);
    }
    unmount();
    const auto items = cloud_items();
    EXPECT_EQ(items.count(name), 0u);
    if (!removed) {
      EXPECT_EQ(cloud_file("new.txt"), "once");
    }
    mount();
    EXPECT_FALSE(fs::exists(on_drive(name)));
  }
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
  constexpr auto kBound = std::chrono::seconds(20);  // two attempts of one idle second, and a pause
  const auto remount = [&](std::chrono::seconds idle_limit) {
    auto mounted = mount_cloud_drive(std::make_unique<ApiRemoteStore>(base, token, idle_limit), dir.path() / "cache",
                                     drive.path.string(), 0, 0);
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    host = std::move(*mounted);
  };
  unmount();
  remount(std::chrono::seconds(1));
  // In a folder the drive made, a new file's send is its upload alone.
  ASSERT_EQ(::mkdir(on_drive("made").c_str(), 0755), 0);
  fault({{"path", "/api/storage/*"}, {"delayMs", 60'000}, {"times", 100}});

  Clock::duration one_send{};
  for (const std::string name : {"stalled.txt", "second.txt"}) {
    const auto started = Clock::now();
    const int fd = ::open(on_drive("made/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "kept", 4), 4);
    EXPECT_EQ(::close(fd), -1);
    EXPECT_EQ(errno, EIO);
    one_send = Clock::now() - started;
    EXPECT_LT(one_send, kBound);
    EXPECT_EQ(read_file(on_drive("made/" + name)), "kept");
  }

  // The reads' closes do not try the changes again so soon after their failure. The unmount
  // tries once more, and once the service is out of reach leaves the rest for the next mount:
  // the quit waits for one stalled try in all, not one per change.
  const auto started = Clock::now();
  unmount();
  EXPECT_LT(Clock::now() - started, one_send);
  const auto sent = requests_since(log(), 0);
  // The uploads at close (two tries each: a stall is tried again once), then the unmount's look
  // in the folder for the first (its upload may have reached the service unheard), which stalls too.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "POST /api/storage/upload-url"), 4);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET /api/storage/search"), 1);
  clear_faults(account.token);
  remount(kDriveRequestIdleLimit);
  EXPECT_EQ(cloud_file("made\\stalled.txt"), "kept");
  EXPECT_EQ(cloud_file("made\\second.txt"), "kept");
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

// The names the service refuses fail at once, before anything looks saved; a name too long to
// be made is too long to be looked up.
TEST_F(MountedCloudDrive, NamesTheServiceRefusesFailAtOnce) {
  struct statvfs volume {};
  ASSERT_EQ(::statvfs(drive.path.c_str(), &volume), 0);
  EXPECT_EQ(volume.f_namemax, 255u);
  struct stat st {};
  errno = 0;
  EXPECT_EQ(::stat(on_drive(std::string(256, 'n')).c_str(), &st), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  write_file(on_drive("ok.txt"), "ok");
  const std::vector<std::pair<std::string, int>> cases{{std::string(256, 'n'), ENAMETOOLONG}, {"line\nbreak", EINVAL}};
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(::open(on_drive(name).c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, error);
    errno = 0;
    EXPECT_EQ(::mkdir(on_drive(name).c_str(), 0755), -1);
    EXPECT_EQ(errno, error);
    errno = 0;
    EXPECT_EQ(std::rename(on_drive("ok.txt").c_str(), on_drive(name).c_str()), -1);
    EXPECT_EQ(errno, error);
  }
  EXPECT_FALSE(fs::exists(own_cache() / "unsent.json"));
  const auto items = cloud_items();
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(items.count("ok.txt"), 1u);
}

TEST_F(MountedCloudDrive, TheSyntheticFilesRefuseChangesAtOnce) {
  for (const std::string name : {"autorun.inf", "Lumenhold.ico"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(::open(on_drive(name).c_str(), O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(::unlink(on_drive(name).c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(std::rename(on_drive(name).c_str(), on_drive("moved").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    struct stat st {};
    ASSERT_EQ(::stat(on_drive(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
  }
  write_file(on_drive("mine.inf"), "mine");
  errno = 0;
  EXPECT_EQ(std::rename(on_drive("mine.inf").c_str(), on_drive("autorun.inf").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_file(on_drive("autorun.inf")), "[autorun]\r\nIcon=Lumenhold.ico\r\nLabel=Lumenhold\r\n");
  EXPECT_FALSE(fs::exists(own_cache() / "unsent.json"));
}

TEST_F(MountedCloudDrive, FilesCarryTheTimeOfTheirWriteAndTakeATimeSetOnThem) {
  const time_t before = ::time(nullptr) - 2;
  write_file(on_drive("t.txt"), "t");
  struct stat st {};
  ASSERT_EQ(::stat(on_drive("t.txt").c_str(), &st), 0);
  EXPECT_GE(st.st_mtim.tv_sec, before);
  const int fd = ::open(on_drive("t.txt").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  EXPECT_EQ(::futimens(fd, times), 0);
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(::close(fd), 0);
}

// Two programs append to one file, each opening, writing a line and closing it, as a shell's
// `echo >>` loop does: every close succeeds, and every line reaches the cloud.
TEST_F(MountedCloudDrive, TwoAppendersSeeEveryCloseSucceedAndEveryLineInTheCloud) {
  constexpr int kLines = 100;
  write_file(on_drive("log.txt"), "");
  std::atomic<int> failed_closes = 0;
  const auto append_lines = [&](char writer) {
    for (int i = 0; i < kLines; ++i) {
      const int fd = ::open(on_drive("log.txt").c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) {
        ++failed_closes;
        continue;
      }
      const std::string line = std::string(1, writer) + std::to_string(i) + "\n";
      const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      if (::close(fd) != 0 || !written) ++failed_closes;
    }
  };
  std::thread first(append_lines, 'a');
  std::thread second(append_lines, 'b');
  first.join();
  second.join();
  EXPECT_EQ(failed_closes, 0);
  const std::optional<std::string> cloud = cloud_file("log.txt");
  ASSERT_TRUE(cloud.has_value());
  EXPECT_EQ(cloud, read_file(on_drive("log.txt")));
  for (const char writer : {'a', 'b'}) {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = std::string(1, writer) + std::to_string(i) + "\n";
      EXPECT_NE(cloud->find(line), std::string::npos) << line;
    }
  }
}

// Files at the deepest paths the drive allows: made, cut by name and through the open file, and
// sent. The full path is longer than a system call takes, so the calls go from the deep folder.
TEST_F(MountedCloudDrive, FilesAtTheLongestAllowedPathsAreMadeCutAndSent) {
  std::string deep;
  for (int level = 0; level < 16; ++level) {
    deep += (level == 0 ? "" : "/") + std::string(238, static_cast<char>('a' + level));
    ASSERT_EQ(::mkdir(on_drive(deep).c_str(), 0755), 0) << level;
  }
  const platform::UniqueFd folder(::open(on_drive(deep).c_str(), O_PATH | O_DIRECTORY));
  ASSERT_TRUE(folder.valid());
  for (const std::size_t length : {178u, 255u}) {
    const std::string name(length, 'n');
    SCOPED_TRACE(deep.size() + 1 + length);
    const int fd = ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << ::strerrordesc_np(errno);
    EXPECT_EQ(::write(fd, "0123456789", 10), 10);
    EXPECT_EQ(::close(fd), 0);
    const int cut = ::openat(folder.get(), name.c_str(), O_RDWR);
    ASSERT_GE(cut, 0);
    EXPECT_EQ(::ftruncate(cut, 6), 0) << ::strerrordesc_np(errno);
    EXPECT_EQ(::close(cut), 0);
    const int fd_of_name = ::openat(folder.get(), name.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd_of_name, 0);
    EXPECT_EQ(::write(fd_of_name, "01234", 5), 5);
    EXPECT_EQ(::close(fd_of_name), 0);
    std::string cloud_path = deep;
    std::replace(cloud_path.begin(), cloud_path.end(), '/', '\\');
    EXPECT_EQ(cloud_file(cloud_path + "\\" + name), "01234");
  }
  EXPECT_FALSE(fs::exists(own_cache() / "unsent.json"));
}

// touch -d on a new file: created, closed (its send may run after close(2) returned) and given
// the time; the time stays until the file is written.
TEST_F(MountedCloudDrive, TouchWithADateOnANewFileKeepsTheDate) {
  ASSERT_EQ(run({"touch", "-d", "@1600000000", on_drive("stamped").string()}), 0);
  EXPECT_TRUE(eventually([&] { return cloud_items().count("stamped") == 1; }));
  // Past the time the kernel keeps the attributes the time's setting answered with.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  struct stat st {};
  ASSERT_EQ(::stat(on_drive("stamped").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
}

bool later(const timespec& after, const timespec& before) {
  return std::tie(after.tv_sec, after.tv_nsec) > std::tie(before.tv_sec, before.tv_nsec);
}

// A folder's times are this computer's view of it: a removal from it moves both forward to now.
TEST_F(MountedCloudDrive, ARemovalInAFolderMovesTheFoldersModificationAndChangeTimes) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int (*remove)(const char*);
  };
  const Case cases[] = {
      {"unlink of a file", [](const fs::path& item) { write_file(item, "x"); }, ::unlink},
      {"rmdir of an empty folder", [](const fs::path& item) { ASSERT_EQ(::mkdir(item.c_str(), 0755), 0); }, ::rmdir},
  };
  ASSERT_EQ(::mkdir(on_drive("box").c_str(), 0755), 0);
  for (const Case& removal : cases) {
    const fs::path item = on_drive("box") / "item";
    removal.make(item);
    struct stat before {};
    ASSERT_EQ(::stat(on_drive("box").c_str(), &before), 0);
    const time_t now = ::time(nullptr) - 2;  // the file system's clock may lag by a tick
    ASSERT_EQ(removal.remove(item.c_str()), 0) << removal.what;
    struct stat after {};
    ASSERT_EQ(::stat(on_drive("box").c_str(), &after), 0);
    EXPECT_TRUE(later(after.st_mtim, before.st_mtim)) << removal.what;
    EXPECT_TRUE(later(after.st_ctim, before.st_ctim)) << removal.what;
    EXPECT_GE(after.st_mtim.tv_sec, now) << removal.what;
  }
}

// Cutting a file to nothing needs none of its old bytes: with the object store failing, an
// O_TRUNC open of a cloud file not fetched yet still writes and sends the file; an open that
// keeps the old bytes cannot.
TEST_F(MountedCloudDrive, AnOTruncOpenWritesAFileTheObjectStoreCannotServe) {
  struct Case {
    const char* name;
    int flags;
    bool writes;
  };
  const Case cases[] = {{"cut.txt", O_RDWR | O_TRUNC, true}, {"kept.txt", O_RDWR, false}};
  unmount();
  ApiRemoteStore elsewhere(base, token);
  for (const Case& open : cases) ASSERT_TRUE(elsewhere.upload_new(open.name, file_with(open.name, "old bytes")));
  mount();
  fault({{"origin", "object"}, {"method", "GET"}, {"path", "*"}, {"status", 500}, {"body", "down"}, {"times", 100}});
  for (const Case& open : cases) {
    const int fd = ::open(on_drive(open.name).c_str(), open.flags);
    const bool wrote = fd >= 0 && ::write(fd, "new", 3) == 3;
    const bool closed = fd >= 0 && ::close(fd) == 0;
    EXPECT_EQ(wrote && closed, open.writes) << open.name << ": " << ::strerrordesc_np(errno);
  }
  clear_faults(account.token);
  EXPECT_EQ(cloud_file("cut.txt"), "new");
  EXPECT_EQ(cloud_file("kept.txt"), "old bytes");
}

// Another computer gave a file the drive listed more or fewer bytes, after the drive renamed it
// or not: it reads as the cloud has it now and shows that size, and a save over it replaces it,
// with no conflict copy, as the drive saves over the version it read.
TEST_F(CloudDriveOverService, AFileGrownOrShrunkElsewhereReadsAsItIsNowAndTakesASave) {
  struct Case {
    std::string name;
    std::string changed;
    std::string renamed_to;  // empty: not renamed
  };
  const Case cases[] = {{"grown.txt", "ABCDEFGH", ""},
                        {"shrunk.txt", "AB", ""},
                        {"grown-then.txt", "ABCDEFGH", "grown-moved.txt"},
                        {"shrunk-then.txt", "AB", "shrunk-moved.txt"}};
  ApiRemoteStore elsewhere(base, token);
  for (const Case& file : cases) ASSERT_TRUE(elsewhere.upload_new(file.name, file_with(file.name, "ABCD")));
  mount();
  for (const Case& file : cases) {
    SCOPED_TRACE(file.name);
    struct stat st {};
    ASSERT_EQ(::stat(on_drive(file.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
    std::string name = file.name;
    if (!file.renamed_to.empty()) {
      ASSERT_EQ(std::rename(on_drive(name).c_str(), on_drive(file.renamed_to).c_str()), 0);
      name = file.renamed_to;
    }
    const auto items = cloud_items();
    ASSERT_EQ(items.count(name), 1u);
    ASSERT_TRUE(elsewhere.replace_content(items.find(name)->second.id, name, file_with("theirs", file.changed)));
    EXPECT_EQ(read_file(on_drive(name)), file.changed);
    // Past the time the kernel keeps the attributes it was given before.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(::stat(on_drive(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(file.changed.size()));
    write_file(on_drive(name), "CCCC");
    EXPECT_EQ(read_file(on_drive(name)), "CCCC");
    EXPECT_EQ(cloud_file(name), "CCCC");
  }
  EXPECT_EQ(cloud_items().size(), std::size(cases));
}

// Empty files renamed over each other: each replaced one goes, in the cloud and in the cache,
// so neither this mount nor the next leaves a copy behind.
TEST_F(CloudDriveOverService, EmptyFilesRenamedOverEachOtherLeaveNothingBehind) {
  mount();
  write_file(on_drive("foo"), "");
  ASSERT_EQ(std::rename(on_drive("foo").c_str(), on_drive("bar").c_str()), 0);
  ASSERT_EQ(std::rename(on_drive("bar").c_str(), on_drive("foo").c_str()), 0);
  write_file(on_drive("bar"), "");
  ASSERT_EQ(std::rename(on_drive("foo").c_str(), on_drive("bar").c_str()), 0);
  ASSERT_EQ(std::remove(on_drive("bar").c_str()), 0);
  unmount();
  EXPECT_THAT(cloud_items(), ::testing::IsEmpty());
  mount();
  unmount();
  EXPECT_THAT(cloud_items(), ::testing::IsEmpty());
}

// A new file in a folder deleted in the cloud since the mount is not sent into a folder made
// again there: its save fails and keeps it, and the next mount puts it into "Recovered files".
TEST_F(CloudDriveOverService, ANewFileInAFolderDeletedInTheCloudComesBackInRecoveredFiles) {
  mount();
  ASSERT_EQ(::mkdir(on_drive("gone").c_str(), 0755), 0);
  const auto folder = cloud_items();
  ASSERT_EQ(folder.count("gone"), 1u);
  ASSERT_TRUE(ApiRemoteStore(base, token).delete_remote(folder.find("gone")->second.id, true));
  const int fd = ::open(on_drive("gone/kept.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept", 4), 4);
  EXPECT_EQ(::close(fd), -1);
  unmount();
  EXPECT_THAT(cloud_items(), ::testing::IsEmpty());
  mount();
  EXPECT_EQ(read_file(on_drive("Recovered files/kept.txt")), "kept");
  unmount();
  EXPECT_EQ(cloud_file("Recovered files\\kept.txt"), "kept");
  EXPECT_EQ(cloud_items().size(), 2u);
}

TEST_F(CloudDriveOverService, TheCacheIsTheUsersAlone) {
  fs::create_directories(cache());
  ASSERT_EQ(::chmod(cache().c_str(), 0755), 0);
  write_file(cache() / "f-of-an-earlier-version", "cached");
  ASSERT_EQ(::chmod((cache() / "f-of-an-earlier-version").c_str(), 0644), 0);
  ApiRemoteStore store(base, token);
  ASSERT_TRUE(store.upload_new("a.txt", file_with("a.txt", "alpha")).has_value());
  mount();
  EXPECT_EQ(read_file(on_drive("a.txt")), "alpha");
  const int fd = ::open(on_drive("b.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "b", 1), 1);
  struct stat st {};
  ASSERT_EQ(::stat(cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(cache())) {
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, entry.is_directory() ? 0700u : 0600u) << entry.path();
    if (!entry.is_directory()) ++files;
  }
  // In the account's folder a.txt's cache file and b.txt's, which names its path itself (or,
  // where the file system keeps no attributes, the record of b.txt too); the earlier one stays
  // where it was.
  const int record = fs::exists(own_cache() / "unsent.json") ? 1 : 0;
  EXPECT_EQ(std::distance(fs::directory_iterator(own_cache()), {}), 2 + record);
  EXPECT_EQ(files, 3 + record);
  EXPECT_EQ(::close(fd), 0);
}

// A drive whose cache folder lies on a disk of its own of 256 KiB (a tmpfs).
class CloudDriveOnASmallDisk : public CloudDriveOverService {
 protected:
  void SetUp() override {
    CloudDriveOverService::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(cache());
    if (::mount("tmpfs", cache().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
      GTEST_SKIP() << "no tmpfs for the cache: " << std::strerror(errno);
    }
    small_disk = true;
  }
  void TearDown() override {
    CloudDriveOverService::TearDown();
    if (small_disk) ::umount2(cache().c_str(), MNT_DETACH);
  }

  bool small_disk = false;
};

// A file the cache's disk has no room for fails its read as the disk being full, which the user
// can do something about; the failed fetch leaves the room it found for the next file.
TEST_F(CloudDriveOnASmallDisk, AReadTheCacheHasNoRoomForSaysTheDiskIsFull) {
  ApiRemoteStore store(base, token);
  ASSERT_TRUE(store.upload_new("big.bin", file_with("big.bin", random_bytes(1 << 20, 5))).has_value());
  ASSERT_TRUE(store.upload_new("small.txt", file_with("small.txt", "small")).has_value());
  mount();
  const int fd = ::open(on_drive("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[4096];
  errno = 0;
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(read_file(on_drive("small.txt")), "small");
}

// With the cache's disk full, a change the drive cannot keep for the next mount is refused (the
// write or its fsync fails with ENOSPC, and the file keeps the content the cloud has); one it
// answers is named in the cache before the answer.
TEST_F(CloudDriveOnASmallDisk, AChangeTheCacheCannotRecordFailsTheWriteOrTheFsync) {
  ApiRemoteStore store(base, token);
  const auto uploaded = store.upload_new("note.txt", file_with("note.txt", "cloud text"));
  ASSERT_TRUE(uploaded.has_value());
  mount();
  EXPECT_EQ(read_file(on_drive("note.txt")), "cloud text");
  {
    std::ofstream filler(cache() / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  const int fd = ::open(on_drive("note.txt").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  errno = 0;
  const bool written = ::pwrite(fd, "CLOUD", 5, 0) == 5;
  const int write_error = errno;
  const bool synced = written && ::fsync(fd) == 0;
  const int sync_error = errno;
  if (synced) {
    EXPECT_THAT(recorded_unsent_names(own_cache()), ::testing::Contains(cache_file_name(uploaded->id)));
  } else {
    EXPECT_EQ(written ? sync_error : write_error, ENOSPC);
  }
  ::close(fd);
  if (!written) {
    EXPECT_EQ(read_file(on_drive("note.txt")), "cloud text");
  }
}

// A drive in a process of its own, ended with SIGKILL: what it held only in memory is gone.
class DriveProcess {
 public:
  DriveProcess(const std::string& base, const std::string& token, const fs::path& cache, const fs::path& at) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(LUMEN_CLOUD_DRIVE_PROBE, LUMEN_CLOUD_DRIVE_PROBE, base.c_str(), token.c_str(), cache.c_str(), at.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char said[8] = {};
    mounted_ = ::read(out[0], said, sizeof said) == 8 && std::string_view(said, 8) == "mounted\n";
    ::close(out[0]);
  }
  DriveProcess(const DriveProcess&) = delete;
  DriveProcess& operator=(const DriveProcess&) = delete;
  ~DriveProcess() { kill(); }
  bool mounted() const { return mounted_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool mounted_ = false;
};

class KilledDrive : public CloudDriveOverService {
 protected:
  // Serves the drive from a process of its own while `work` runs, then kills that process and
  // mounts the drive again here.
  void in_a_killed_drive(const std::function<void(std::vector<int>& left_open)>& work) {
    DriveProcess process(base, account.token, cache(), drive.path);
    ASSERT_TRUE(process.mounted());
    std::vector<int> left_open;
    work(left_open);
    process.kill();
    for (const int fd : left_open) ::close(fd);
    clear_faults(account.token);
    drivehost::detach_mount(drive.path);
    mount();
  }
};

// No unmount, no write-back, no close: every byte a program was told is safe (its fsync
// answered, or its close reported the failure) is in the cloud once the drive is mounted again.
// A new file written without either comes back at its own path too.
TEST_F(KilledDrive, EverythingAProgramWasToldIsSafeReachesTheCloudAtTheNextMount) {
  ApiRemoteStore store(base, token);
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"appended.txt", "original"},
                                   {"same.txt", "same length"}, {"edited.txt", "old text"}}) {
    ASSERT_TRUE(store.upload_new(name, file_with(name, text)).has_value()) << name;
  }
  in_a_killed_drive([&](std::vector<int>& left_open) {
    const auto write_and_fsync = [&](const std::string& name, int flags, off_t offset, const std::string& bytes) {
      const int fd = ::open(on_drive(name).c_str(), O_WRONLY | flags, 0644);
      ASSERT_GE(fd, 0) << name;
      left_open.push_back(fd);
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size())) << name;
      ASSERT_EQ(::fsync(fd), 0) << name;
    };
    write_and_fsync("appended.txt", 0, 8, " and more");
    write_and_fsync("same.txt", 0, 0, "SAME");
    write_and_fsync("fresh.txt", O_CREAT, 0, "fresh");
    const int draft = ::open(on_drive("draft.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(draft, 0);
    left_open.push_back(draft);
    ASSERT_EQ(::write(draft, "draft", 5), 5);
  });
  EXPECT_EQ(cloud_file("appended.txt"), "original and more");
  EXPECT_EQ(cloud_file("same.txt"), "SAME length");
  EXPECT_EQ(cloud_file("fresh.txt"), "fresh");
  EXPECT_EQ(cloud_file("draft.txt"), "draft");
  unmount();

  in_a_killed_drive([&](std::vector<int>&) {
    fault({{"path", "/api/storage/upload-url"}, {"status", 500}, {"body", "down"}, {"times", 100}});
    fault({{"path", "/api/storage/files/*/replace-url"}, {"status", 500}, {"body", "down"}, {"times", 100}});
    for (const auto& [name, flags, bytes] : {std::tuple<std::string, int, std::string>{"failed.txt", O_CREAT, "not sent"},
                                             {"edited.txt", 0, "NEW"}}) {
      const int fd = ::open(on_drive(name).c_str(), O_WRONLY | flags, 0644);
      ASSERT_GE(fd, 0) << name;
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
      EXPECT_EQ(::close(fd), -1) << name;
      EXPECT_EQ(errno, EIO) << name;
    }
  });
  EXPECT_EQ(cloud_file("failed.txt"), "not sent");
  EXPECT_EQ(cloud_file("edited.txt"), "NEW text");
  EXPECT_FALSE(fs::exists(own_cache() / "unsent.json"));
  unmount();

  // Renames before the end: an unsent new file in a renamed folder goes to the folder's new
  // place, and one replaced by a rename is gone for good.
  in_a_killed_drive([&](std::vector<int>& left_open) {
    ASSERT_EQ(::mkdir(on_drive("box").c_str(), 0755), 0);
    const int inside = ::open(on_drive("box/inside.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(inside, 0);
    left_open.push_back(inside);
    ASSERT_EQ(::write(inside, "inside", 6), 6);
    ASSERT_EQ(::fsync(inside), 0);
    ASSERT_EQ(std::rename(on_drive("box").c_str(), on_drive("crate").c_str()), 0);
    fault({{"path", "/api/storage/upload-url"}, {"status", 500}, {"body", "down"}, {"times", 100}});
    const int replaced = ::open(on_drive("old.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(replaced, 0);
    ASSERT_EQ(::write(replaced, "old", 3), 3);
    EXPECT_EQ(::close(replaced), -1);
    clear_faults(account.token);
    write_file(on_drive("new.txt"), "new");
    ASSERT_EQ(std::rename(on_drive("new.txt").c_str(), on_drive("old.txt").c_str()), 0);
  });
  EXPECT_EQ(cloud_file("crate\\inside.txt"), "inside");
  EXPECT_EQ(cloud_file("old.txt"), "new");
  EXPECT_EQ(read_file(on_drive("old.txt")), "new");
}

}  // namespace
}  // namespace lumen::testing
