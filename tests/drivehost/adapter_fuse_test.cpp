#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "drivehost/fuse_fixture.hpp"
#include "drivehost/recording_drive.hpp"
#include "platform/process.hpp"
#include "platform/text_file.hpp"
#include "support/eventually.hpp"
#include "src/drivehost/drive_host.hpp"
#include "src/drivehost/machine_load.hpp"
#include "src/drivehost/serve_loop.hpp"

namespace lumen::testing {
namespace {

using namespace drivehost;

struct RecordingMount {
  RecordingDrive* drive = nullptr;
  MountGuard guard;
};

RecordingMount mount_recording_drive(const std::filesystem::path& folder,
                                     const VolumeParams& params = recording_volume_params(),
                                     const FileSystemInterface& table = recording_interface()) {
  auto context = std::make_unique<RecordingDrive>();
  RecordingDrive* drive = context.get();
  auto host = create_drive_host(params, table, std::move(context));
  EXPECT_TRUE(host.has_value());
  if (!host) return {};
  EXPECT_EQ(set_mount_point(**host, folder.string()), STATUS_SUCCESS);
  EXPECT_EQ(start_dispatcher(**host), STATUS_SUCCESS);
  return {drive, MountGuard(std::move(*host), folder)};
}

std::string command_output(const std::vector<std::string>& argv) {
  const auto result = platform::run_process(argv, {.capture_output = true, .discard_errors = false});
  EXPECT_TRUE(result && result->exit_code == 0) << argv[0];
  return result ? result->output : "";
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMEN_SKIP_WITHOUT_FUSE();
    mounted = mount_recording_drive(folder.path);
    ASSERT_NE(mounted.drive, nullptr);
  }
  std::string at(const std::string& name) const { return (folder.path / name).string(); }
  std::vector<std::string> log() { return mounted.drive->take_log(); }
  void fail(const std::string& call, NTSTATUS status) {
    std::lock_guard lock(mounted.drive->mutex);
    mounted.drive->failures[call] = status;
  }

  TempFolder folder;
  RecordingMount mounted;
};

TEST_F(AdapterTest, ToolsShowEntriesSizesAndTimes) {
  const std::string listing = command_output({"ls", "-la", folder.path.string()});
  EXPECT_NE(listing.find("hello.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("docs"), std::string::npos) << listing;
  EXPECT_EQ(command_output({"cat", at("hello.txt")}), "hello");
  EXPECT_EQ(command_output({"cat", at("docs/note.txt")}), "note bytes");
  EXPECT_EQ(command_output({"stat", "-c", "%s %Y %F", at("hello.txt")}), "5 1655526400 regular file\n");
  EXPECT_EQ(command_output({"stat", "-c", "%F", at("docs")}), "directory\n");
  const std::string df = command_output({"df", "-B1", "--output=source,size,avail", folder.path.string()});
  EXPECT_NE(df.find("Lumenhold"), std::string::npos) << df;
  EXPECT_NE(df.find("1048576"), std::string::npos) << df;
  EXPECT_NE(df.find("524288"), std::string::npos) << df;
}

TEST_F(AdapterTest, CloseReturnsAfterCleanupAndCarriesItsFailure) {
  int fd = ::open(at("new.txt").c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  log();
  ASSERT_EQ(::close(fd), 0);
  EXPECT_TRUE(has_sequence(log(), {"Cleanup \\new.txt 0"}));

  fail("Cleanup \\new.txt", STATUS_DISK_FULL);
  fd = ::open(at("new.txt").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  errno = 0;
  EXPECT_EQ(::close(fd), -1);
  EXPECT_EQ(errno, ENOSPC);
  // Cleanup ran once at close; release does not repeat it.
  const auto calls = log();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Cleanup \\new.txt 0"), 1);
}

// A shell's redirection closes a duplicate of the new file's descriptor before it writes: that
// close runs nothing, and the close after the writes runs Cleanup once.
TEST_F(AdapterTest, CleanupWaitsForTheCloseThatFollowsWrites) {
  const int fd = ::open(at("dup.txt").c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  const int copy = ::dup(fd);
  ASSERT_GE(copy, 0);
  log();
  ASSERT_EQ(::close(fd), 0);
  auto calls = log();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Cleanup \\dup.txt 0"), 0);
  ASSERT_EQ(::write(copy, "abc", 3), 3);
  ASSERT_EQ(::close(copy), 0);
  calls = log();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Cleanup \\dup.txt 0"), 1);
}

TEST_F(AdapterTest, UnlinkRmdirAndRenameCallSequences) {
  struct stat st {};
  ASSERT_EQ(::stat(at("hello.txt").c_str(), &st), 0);
  log();
  ASSERT_EQ(::unlink(at("hello.txt").c_str()), 0);
  EXPECT_TRUE(has_sequence(log(), {"Open \\hello.txt", "SetDelete \\hello.txt true", "Cleanup \\hello.txt 1",
                                   "Close \\hello.txt"}));

  ASSERT_EQ(::rename(at("docs/note.txt").c_str(), at("docs/n2.txt").c_str()), 0);
  EXPECT_TRUE(has_sequence(log(), {"Open \\docs\\note.txt", "Rename \\docs\\note.txt \\docs\\n2.txt replace",
                                   "Cleanup \\docs\\note.txt 0", "Close \\docs\\note.txt"}));
  ASSERT_EQ(::renameat2(AT_FDCWD, at("docs/n2.txt").c_str(), AT_FDCWD, at("docs/n3.txt").c_str(), RENAME_NOREPLACE), 0);
  EXPECT_TRUE(has_sequence(log(), {"Rename \\docs\\n2.txt \\docs\\n3.txt noreplace"}));
  errno = 0;
  EXPECT_EQ(::renameat2(AT_FDCWD, at("docs/n3.txt").c_str(), AT_FDCWD, at("docs").c_str(), RENAME_EXCHANGE), -1);
  EXPECT_EQ(errno, EINVAL);

  ASSERT_EQ(::unlink(at("docs/n3.txt").c_str()), 0);
  ASSERT_EQ(::rmdir(at("docs").c_str()), 0);
  EXPECT_TRUE(has_sequence(log(), {"Open \\docs", "SetDelete \\docs true", "Cleanup \\docs 1", "Close \\docs"}));
}

// Removed while open, a file is removed from the drive at once; the handle it was removed
// through answers its fstat and is closed after the descriptor's last close. No rename reaches
// the drive for it.
TEST_F(AdapterTest, AFileRemovedWhileOpenIsRemovedAtOnceAndAnsweredUntilItsClose) {
  const int fd = ::open(at("hello.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  log();
  ASSERT_EQ(::unlink(at("hello.txt").c_str()), 0);
  auto calls = log();
  EXPECT_TRUE(has_sequence(calls, {"Open \\hello.txt", "SetDelete \\hello.txt true", "Cleanup \\hello.txt 1"}));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("Rename"); }), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Close \\hello.txt"), 0);
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0) << ::strerrordesc_np(errno);
  ASSERT_EQ(::close(fd), 0);
  calls.clear();
  EXPECT_TRUE(eventually([&] {
    for (std::string& call : log()) calls.push_back(std::move(call));
    return std::count(calls.begin(), calls.end(), "Close \\hello.txt") == 2;
  })) << ::testing::PrintToString(calls);
  // The removed file is answered by its node: after its folder takes another name, its
  // attributes still come, and its last close still lets the kept handle go.
  const int note = ::open(at("docs/note.txt").c_str(), O_RDONLY);
  ASSERT_GE(note, 0);
  ASSERT_EQ(::unlink(at("docs/note.txt").c_str()), 0);
  ASSERT_EQ(::rename(at("docs").c_str(), at("docs2").c_str()), 0);
  EXPECT_EQ(::fstat(note, &st), 0) << ::strerrordesc_np(errno);
  log();
  ASSERT_EQ(::close(note), 0);
  calls.clear();
  EXPECT_TRUE(eventually([&] {
    for (std::string& call : log()) calls.push_back(std::move(call));
    return std::count(calls.begin(), calls.end(), "Close \\docs\\note.txt") == 2;
  })) << ::testing::PrintToString(calls);
  // A program's own rename to a name of the form libfuse hides files under is a rename.
  ASSERT_EQ(::rename(at("docs2").c_str(), at(".fuse_hidden0000000100000002").c_str()), 0);
  EXPECT_TRUE(has_sequence(log(), {"Rename \\docs2 \\.fuse_hidden0000000100000002 replace"}));
}

TEST_F(AdapterTest, PathAndHandleOperationsReachTheirCallbacks) {
  ASSERT_EQ(::truncate(at("hello.txt").c_str(), 2), 0);
  EXPECT_TRUE(has_sequence(log(), {"Open \\hello.txt", "SetFileSize \\hello.txt 2", "Cleanup \\hello.txt 0",
                                   "Close \\hello.txt"}));
  const int fd = ::open(at("hello.txt").c_str(), O_RDWR | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(has_sequence(log(), {"Open \\hello.txt", "OverwriteEx \\hello.txt"}));
  ASSERT_EQ(::ftruncate(fd, 7), 0);
  EXPECT_EQ(::fsync(fd), 0);
  const auto calls = log();
  EXPECT_TRUE(has_sequence(calls, {"SetFileSize \\hello.txt 7"}));
  EXPECT_TRUE(has_sequence(calls, {"Flush \\hello.txt"}));
  char byte;
  EXPECT_EQ(::pread(fd, &byte, 1, 7), 0);  // at the end: nothing, no error
  ::close(fd);
  EXPECT_EQ(::chmod(at("hello.txt").c_str(), 0600), 0);
  EXPECT_TRUE(has_sequence(log(), {"Open \\hello.txt", "SetSecurity \\hello.txt 4", "Close \\hello.txt"}));
  EXPECT_EQ(::utimensat(AT_FDCWD, at("hello.txt").c_str(), nullptr, 0), 0);
  EXPECT_TRUE(has_sequence(log(), {"SetBasicInfo \\hello.txt"}));
  ASSERT_EQ(::mkdir(at("made").c_str(), 0755), 0);
  EXPECT_TRUE(has_sequence(log(), {"CreateEx \\made", "Cleanup \\made 0", "Close \\made"}));
}

TEST_F(AdapterTest, FailingStatusesReachTheCallerAsErrno) {
  const struct {
    NTSTATUS status;
    int error_number;
  } cases[] = {
      {STATUS_OBJECT_NAME_NOT_FOUND, ENOENT},  {STATUS_OBJECT_PATH_NOT_FOUND, ENOENT},
      {STATUS_OBJECT_NAME_COLLISION, EEXIST},  {STATUS_ACCESS_DENIED, EACCES},
      {STATUS_DIRECTORY_NOT_EMPTY, ENOTEMPTY}, {STATUS_NOT_A_DIRECTORY, ENOTDIR},
      {STATUS_FILE_IS_A_DIRECTORY, EISDIR},    {STATUS_INVALID_PARAMETER, EINVAL},
      {STATUS_OBJECT_NAME_INVALID, EINVAL},    {STATUS_NAME_TOO_LONG, ENAMETOOLONG},
      {STATUS_DISK_FULL, ENOSPC},              {STATUS_INSUFFICIENT_RESOURCES, ENOMEM},
      {STATUS_INVALID_DEVICE_REQUEST, EOPNOTSUPP}, {STATUS_UNEXPECTED_IO_ERROR, EIO},
      {STATUS_BUFFER_OVERFLOW, EIO},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string name = "case" + std::to_string(index++);
    fail("Open \\" + name, c.status);
    struct stat st {};
    errno = 0;
    const int result = ::stat(at(name).c_str(), &st);
    EXPECT_EQ(result == 0 ? 0 : errno, c.error_number) << std::hex << c.status;
  }
}

TEST_F(AdapterTest, BackslashNamesAreRefused) {
  errno = 0;
  EXPECT_EQ(::open(at("a\\b").c_str(), O_CREAT | O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EINVAL);
  struct stat st {};
  errno = 0;
  EXPECT_EQ(::stat(at("docs\\note.txt").c_str(), &st), -1);
  EXPECT_EQ(errno, EINVAL);
}

// A name over 255 bytes cannot be on the drive, and every request on a path through one says
// so, whether the name would be looked up, made, removed or renamed to or from.
TEST_F(AdapterTest, PathsThroughANameOver255BytesAreTooLong) {
  const std::string fits = std::string(255, 'n');
  const std::string over = at(std::string(256, 'n'));
  std::string accented = at("");
  for (int i = 0; i < 128; ++i) accented += "\u00e9";
  const struct {
    std::string what;
    std::function<int()> call;
  } cases[] = {
      {"stat", [&] { struct stat st {}; return ::stat(over.c_str(), &st); }},
      {"stat through a folder", [&] { struct stat st {}; return ::stat((over + "/x").c_str(), &st); }},
      {"stat of 128 two-byte letters", [&] { struct stat st {}; return ::stat(accented.c_str(), &st); }},
      {"open", [&] { return ::open(over.c_str(), O_RDONLY); }},
      {"create", [&] { return ::open(over.c_str(), O_CREAT | O_WRONLY, 0644); }},
      {"create in a folder", [&] { return ::open((over + "/x").c_str(), O_CREAT | O_WRONLY, 0644); }},
      {"mkdir", [&] { return ::mkdir(over.c_str(), 0755); }},
      {"unlink", [&] { return ::unlink(over.c_str()); }},
      {"rmdir", [&] { return ::rmdir(over.c_str()); }},
      {"rename from", [&] { return std::rename(over.c_str(), at("moved").c_str()); }},
      {"rename to", [&] { return std::rename(at("hello.txt").c_str(), over.c_str()); }},
      {"truncate", [&] { return ::truncate(over.c_str(), 0); }},
      {"chmod", [&] { return ::chmod(over.c_str(), 0600); }},
      {"utimensat", [&] { return ::utimensat(AT_FDCWD, over.c_str(), nullptr, 0); }},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, ENAMETOOLONG) << c.what;
  }
  const int fd = ::open(at(fits).c_str(), O_CREAT | O_WRONLY, 0644);
  EXPECT_GE(fd, 0) << "a name of 255 bytes fits";
  ::close(fd);
}

// Tools such as ls -l stop asking a drive for extended attributes (ACLs, security labels) only
// when it says it has none at all; "no such attribute" makes them ask again for every entry.
TEST_F(AdapterTest, ExtendedAttributesAreNotSupported) {
  char value[64];
  const auto get = [&](const std::string& path, const char* name) {
    return ::getxattr(path.c_str(), name, value, sizeof value);
  };
  const struct {
    std::string what;
    std::function<ssize_t()> call;
  } cases[] = {
      {"get access ACL", [&] { return get(at("hello.txt"), "system.posix_acl_access"); }},
      {"get default ACL", [&] { return get(at("docs"), "system.posix_acl_default"); }},
      {"get security label", [&] { return get(at("hello.txt"), "security.selinux"); }},
      {"get user attribute", [&] { return get(at("docs/note.txt"), "user.note"); }},
      {"list", [&] { return ::listxattr(at("hello.txt").c_str(), value, sizeof value); }},
      {"set", [&] { return static_cast<ssize_t>(::setxattr(at("hello.txt").c_str(), "user.note", "x", 1, 0)); }},
      {"remove", [&] { return static_cast<ssize_t>(::removexattr(at("hello.txt").c_str(), "user.note")); }},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, ENOTSUP) << c.what;
  }
}

// On a busy machine every thread waits in the read, so counts of serving threads say nothing.
// Near the busy mark a test's look and the loop's may differ: only a clearly quiet machine.
bool machine_near_busy() {
  const auto pressure = platform::read_utf8_file("/proc/pressure/cpu");
  const auto percent = pressure ? cpu_pressure(*pressure) : std::nullopt;
  return percent ? *percent >= kBusyPressurePercent / 2 : machine_busy();
}

// Every loop thread starts in the kernel's read and leaves it after its first request, unless
// too few are left there: after one stat of `file` for each thread and two more, only the
// loop's idle readers are left in the read.
void leave_idle_readers_only(const std::filesystem::path& file) {
  for (int round = 0; round < kParallelThreads + 2; ++round) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
  }
}

// What the slowed callbacks below saw under way at once.
struct Overlaps {
  std::atomic<int> lookups = 0;
  std::atomic<int> most_lookups = 0;
  std::atomic<bool> slowed = true;
};
Overlaps overlaps;

// Counts a lookup under way, keeping the most seen at once.
void lookup_started() {
  const int now = ++overlaps.lookups;
  for (int most = overlaps.most_lookups; now > most && !overlaps.most_lookups.compare_exchange_weak(most, now);) {
  }
}

// Slowed, so that requests sent at once are under way at once when the loop lets them.
NTSTATUS slow_file_info(FileSystem* fs, FileContext context, FileInfo* info) {
  if (!overlaps.slowed) return recording_interface().GetFileInfo(fs, context, info);
  lookup_started();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const NTSTATUS status = recording_interface().GetFileInfo(fs, context, info);
  --overlaps.lookups;
  return status;
}

NTSTATUS slow_rename(FileSystem* fs, FileContext context, std::u16string_view name, std::u16string_view new_name,
                     bool replace) {
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  return recording_interface().Rename(fs, context, name, new_name, replace);
}

// With ParallelRequests, stats from several threads are answered at once, renames go on beside
// them, and every stat finds what the renames left at that moment: libfuse holds a rename until
// the requests on its names are answered. A drive answering locally serves quick requests on
// one thread, and widens once they take long with others waiting.
void requests_go_at_once_and_every_stat_finds_what_the_renames_left(bool local_answers) {
  SCOPED_TRACE(local_answers ? "answering locally" : "answering from anywhere");
  overlaps.most_lookups = 0;
  TempFolder folder;
  VolumeParams params = recording_volume_params();
  params.ParallelRequests = true;
  params.LocalAnswers = local_answers;
  params.FileInfoTimeout = 0;  // every stat reaches the drive
  FileSystemInterface table = recording_interface();
  table.GetFileInfo = slow_file_info;
  table.Rename = slow_rename;
  auto mounted = mount_recording_drive(folder.path, params, table);
  ASSERT_NE(mounted.drive, nullptr);
  // Slowed lookups need not widen the loop while every thread is still in the read.
  overlaps.slowed = false;
  leave_idle_readers_only(folder.path / "hello.txt");
  overlaps.slowed = true;

  std::atomic<int> wrong = 0;
  std::vector<std::thread> lookers;
  for (int i = 0; i < 4; ++i) {
    lookers.emplace_back([&] {
      for (int round = 0; round < 25; ++round) {
        struct stat st {};
        if (::stat((folder.path / "hello.txt").c_str(), &st) != 0 || st.st_size != 5) ++wrong;
        // Renamed back and forth meanwhile: whole under either name, or not there.
        for (const char* name : {"docs/note.txt", "docs/moved.txt"}) {
          errno = 0;
          const int result = ::stat((folder.path / name).c_str(), &st);
          if (result == 0 ? st.st_size != 10 : errno != ENOENT) ++wrong;
        }
      }
    });
  }
  for (int round = 0; round < 10; ++round) {
    EXPECT_EQ(::rename((folder.path / "docs/note.txt").c_str(), (folder.path / "docs/moved.txt").c_str()), 0);
    EXPECT_EQ(::rename((folder.path / "docs/moved.txt").c_str(), (folder.path / "docs/note.txt").c_str()), 0);
  }
  for (std::thread& looker : lookers) looker.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(overlaps.most_lookups, 2);
}

TEST(DriveHostRequests, RequestsGoAtOnceAndEveryStatFindsWhatTheRenamesLeft) {
  LUMEN_SKIP_WITHOUT_FUSE();
  for (const bool local_answers : {false, true}) requests_go_at_once_and_every_stat_finds_what_the_renames_left(local_answers);
}

// Reads held in the drive until the test lets them go: each large one, and with `hold_small`
// each small one too; every other read answers at once, its thread noted.
struct HeldRead {
  std::mutex lock;
  std::condition_variable changed;
  bool reading = false;        // a large read is held in the drive now
  bool small_reading = false;  // a small read is held in the drive now
  bool hold_small = false;     // set before the drive is mounted
  bool let_go = false;
};
HeldRead held_read;

void hold_until_let_go(bool HeldRead::*held_now) {
  std::unique_lock held(held_read.lock);
  held_read.*held_now = true;
  held_read.changed.notify_all();
  held_read.changed.wait_for(held, std::chrono::seconds(5), [] { return held_read.let_go; });
  held_read.*held_now = false;
}

bool wait_until_held(bool HeldRead::*held_now) {
  std::unique_lock held(held_read.lock);
  return held_read.changed.wait_for(held, std::chrono::seconds(5), [&] { return held_read.*held_now; });
}

// The loop's threads that served a stat or a read, to count them.
struct ServingThreads {
  std::mutex lock;
  std::set<std::thread::id> seen;
};
ServingThreads serving;

void note_serving_thread() {
  const std::lock_guard held(serving.lock);
  serving.seen.insert(std::this_thread::get_id());
}

NTSTATUS read_held_while_large(FileSystem* fs, FileContext context, void* buffer, std::uint64_t offset,
                               std::uint32_t length, std::uint32_t* transferred) {
  if (length > kQuickDataBytes) {
    hold_until_let_go(&HeldRead::reading);
  } else if (held_read.hold_small) {
    hold_until_let_go(&HeldRead::small_reading);
  } else {
    note_serving_thread();
  }
  return recording_interface().Read(fs, context, buffer, offset, length, transferred);
}

// Reads are held from now on until let go: each large one, and with `hold_small` each small
// one too. Set before the drive is mounted.
void hold_reads(bool hold_small) {
  held_read.hold_small = hold_small;
  held_read.let_go = false;
}

// A drive answering locally whose reads reach `read` at the size asked (uncached, never
// spliced), with only its idle readers left in the kernel's read.
RecordingMount mount_local_drive_reading_with(const std::filesystem::path& folder, decltype(FileSystemInterface::Read) read,
                                              std::uint32_t file_info_timeout) {
  VolumeParams params = recording_volume_params();
  params.ParallelRequests = true;
  params.LocalAnswers = true;
  params.DirectIo = true;
  params.FileInfoTimeout = file_info_timeout;
  FileSystemInterface table = recording_interface();
  table.Read = read;
  table.ReadSource = nullptr;
  RecordingMount mounted = mount_recording_drive(folder, params, table);
  if (mounted.drive != nullptr) leave_idle_readers_only(folder / "hello.txt");
  return mounted;
}

// One read of `file` asking `size` bytes, which must find some.
void read_file_at_size(const std::filesystem::path& file, std::size_t size) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  std::vector<char> buffer(size);
  EXPECT_GT(::read(fd, buffer.data(), buffer.size()), 0) << file;
  ::close(fd);
}

// On a drive answering locally a large read is still no reason for other requests to wait:
// while it is served, one thread more than the quiet count waits in the read, so a stat is
// answered at once even while another program's small read is being served beside it.
TEST(DriveHostRequests, ALargeReadHoldsUpNoStatOnADriveAnsweringLocally) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder folder;
  hold_reads(true);
  auto mounted = mount_local_drive_reading_with(folder.path, read_held_while_large, 0);
  ASSERT_NE(mounted.drive, nullptr);

  std::thread large_reader([&] { read_file_at_size(folder.path / "hello.txt", 4 * kQuickDataBytes); });
  EXPECT_TRUE(wait_until_held(&HeldRead::reading));
  std::thread small_reader([&] { read_file_at_size(folder.path / "docs/note.txt", 4096); });
  EXPECT_TRUE(wait_until_held(&HeldRead::small_reading));
  struct stat st {};
  EXPECT_EQ(::stat((folder.path / "docs/note.txt").c_str(), &st), 0);
  bool answered_while_held = false;
  {
    const std::lock_guard held(held_read.lock);
    answered_while_held = held_read.reading && held_read.small_reading;
    held_read.let_go = true;
  }
  held_read.changed.notify_all();
  large_reader.join();
  small_reader.join();
  EXPECT_TRUE(answered_while_held);
}

// A small read answered in 5 µs, counted as a lookup is: reads under way at once.
NTSTATUS quick_read(FileSystem* fs, FileContext context, void* buffer, std::uint64_t offset, std::uint32_t length,
                    std::uint32_t* transferred) {
  note_serving_thread();
  lookup_started();
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
  while (std::chrono::steady_clock::now() < until) {
  }
  const NTSTATUS status = recording_interface().Read(fs, context, buffer, offset, length, transferred);
  --overlaps.lookups;
  return status;
}

// Reads `file` (`size` bytes) whole `rounds` times one after another, the threads serving them
// counted from round `counted_from` on. Returns how long the slowest request (the open or a read)
// took to be answered.
std::chrono::nanoseconds read_in_turn(const std::filesystem::path& file, ssize_t size, int rounds, int counted_from) {
  using Clock = std::chrono::steady_clock;
  Clock::duration slowest{};
  const auto timed = [&](auto request) {
    const auto started = Clock::now();
    const auto result = request();
    slowest = std::max(slowest, Clock::now() - started);
    return result;
  };
  const int fd = timed([&] { return ::open(file.c_str(), O_RDONLY); });
  EXPECT_GE(fd, 0);
  char buffer[4096];
  for (int round = 0; round < rounds && fd >= 0; ++round) {
    if (round == counted_from) serving.seen.clear();
    EXPECT_EQ(timed([&] { return ::pread(fd, buffer, sizeof buffer, 0); }), size);
  }
  if (fd >= 0) ::close(fd);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(slowest);
}

// Programs keeping small reads under way at once, more than one thread keeps up with (fio's
// jobs), are served by several threads at once on a drive answering locally too, though no
// small read is reason enough by itself to wake another thread. Once they are done, one
// program's reads one after another are served by one warm thread again, not by each of the
// threads left in the read in turn.
TEST(DriveHostRequests, SmallReadsUnderWayAtOnceAreServedAtOnceOnADriveAnsweringLocally) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder folder;
  auto mounted = mount_local_drive_reading_with(folder.path, quick_read, recording_volume_params().FileInfoTimeout);
  ASSERT_NE(mounted.drive, nullptr);

  // The opens may widen the loop for a moment (an answer that took long with others waiting):
  // only what the reads see once they are well under way counts.
  constexpr int kReaders = 8;
  std::barrier under_way(kReaders, []() noexcept { overlaps.most_lookups = 0; });
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      const int fd = ::open((folder.path / "hello.txt").c_str(), O_RDONLY);
      char buffer[4096];
      for (int round = 0; round < 3000; ++round) {
        if (round == 1000) under_way.arrive_and_wait();
        EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), 5);
      }
      ::close(fd);
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_GE(overlaps.most_lookups, 2);

  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const bool busy_before = machine_near_busy();
  // The count in the read goes back to one at the first sampled request after the window's time
  // (one in eight of each thread's requests), and each thread still in the read then
  // serves one more request before it sleeps apart: with nine threads there, up to 81 requests.
  read_in_turn(folder.path / "hello.txt", 5, 300, 100);
  if (busy_before || machine_near_busy()) GTEST_SKIP() << "the machine is busy";
  EXPECT_LE(serving.seen.size(), 2u);
}

// How many times the process's threads other than this one went to sleep (waited for
// something) since they started.
long times_others_slept() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(::gettid())) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// On a quiet machine a program's quick reads one after another find the thread that answered
// the last one still awake at the channel: it does not go to sleep in the read between them.
TEST(DriveHostRequests, OneProgramsQuickRequestsFindTheServingThreadAwake) {
  LUMEN_SKIP_WITHOUT_FUSE();
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no thread waits awake";
  TempFolder folder;
  auto mounted = mount_local_drive_reading_with(folder.path, quick_read, recording_volume_params().FileInfoTimeout);
  ASSERT_NE(mounted.drive, nullptr);
  const bool busy_before = machine_near_busy();
  read_in_turn(folder.path / "hello.txt", 5, 100, 100);
  const long slept_before = times_others_slept();
  constexpr int kReads = 300;
  read_in_turn(folder.path / "hello.txt", 5, kReads, kReads);
  const long slept = times_others_slept() - slept_before;
  if (busy_before || machine_near_busy()) GTEST_SKIP() << "the machine is busy";
  // Asleep in the read between requests, the serving thread would sleep once for each read.
  EXPECT_LT(slept, kReads / 3);
}

// While a large read is served, a program's small reads one after another are served by one
// thread too, not by two taking them in turn: none of them is held up long enough to want
// another thread in the read.
TEST(DriveHostRequests, BesideALargeReadOneProgramsSmallReadsKeepOneThread) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder folder;
  hold_reads(false);
  auto mounted = mount_local_drive_reading_with(folder.path, read_held_while_large, 0);
  ASSERT_NE(mounted.drive, nullptr);
  std::thread large_reader([&] { read_file_at_size(folder.path / "hello.txt", 4 * kQuickDataBytes); });
  EXPECT_TRUE(wait_until_held(&HeldRead::reading));
  const bool busy_before = machine_near_busy();
  const auto slowest = read_in_turn(folder.path / "docs/note.txt", 10, 100, 2);
  {
    const std::lock_guard held(held_read.lock);
    held_read.let_go = true;
  }
  held_read.changed.notify_all();
  large_reader.join();
  if (busy_before || machine_near_busy()) GTEST_SKIP() << "the machine is busy";
  // A request held off its processor that long (the machine busy for a moment) rightly has a
  // thread woken to the read beside it, which then takes the next requests in turn.
  if (slowest >= std::chrono::nanoseconds(kHeldUpNs)) GTEST_SKIP() << "a request was held up";
  EXPECT_EQ(serving.seen.size(), 1u);
}

NTSTATUS file_info_noting_thread(FileSystem* fs, FileContext context, FileInfo* info) {
  note_serving_thread();
  return slow_file_info(fs, context, info);
}

// After requests sent at once, a program sending one request after another is served by the
// few threads left waiting in the kernel's read, not by each thread in turn.
TEST(DriveHostRequests, OneAfterAnotherTheSameFewThreadsServe) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder folder;
  VolumeParams params = recording_volume_params();
  params.ParallelRequests = true;
  params.FileInfoTimeout = 0;
  FileSystemInterface table = recording_interface();
  table.GetFileInfo = file_info_noting_thread;
  auto mounted = mount_recording_drive(folder.path, params, table);
  ASSERT_NE(mounted.drive, nullptr);
  const auto hello = folder.path / "hello.txt";

  std::vector<std::thread> lookers;
  for (int i = 0; i < 8; ++i) {
    lookers.emplace_back([&] {
      struct stat st {};
      for (int round = 0; round < 10; ++round) ::stat(hello.c_str(), &st);
    });
  }
  for (std::thread& looker : lookers) looker.join();
  EXPECT_GE(serving.seen.size(), 4u);

  // On a busy machine every thread waits in the read (see kIdleReaders): nothing to count then.
  // The loop looks at the machine at the first request a second after its last look, so the
  // burst's own load is forgotten first and the look is taken beside this test's own.
  const auto stat_in_turn = [&](int count) {
    for (int round = 0; round < count; ++round) {
      struct stat st {};
      ASSERT_EQ(::stat(hello.c_str(), &st), 0);
    }
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const bool busy_before = machine_near_busy();
  stat_in_turn(1);
  if (busy_before || machine_near_busy()) GTEST_SKIP() << "the machine is busy";
  // The threads that were in the read meanwhile each serve one request before sleeping apart.
  stat_in_turn(kParallelThreads + 2);
  serving.seen.clear();
  stat_in_turn(60);
  // A thread held off its processor between its answer and its next read lets a request take
  // the last reader and wake one more, now and then; each thread in turn would be ten.
  EXPECT_LE(serving.seen.size(), static_cast<std::size_t>(kIdleReaders + 2));
}

TEST(DriveHostLifecycle, StopReleaseRemountAndBusyMountPoints) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder folder;
  {
    auto first = mount_recording_drive(folder.path);
    ASSERT_TRUE(is_mount_point(folder.path));

    // A second drive on a folder that is in use is refused.
    auto context = std::make_unique<RecordingDrive>();
    auto second = create_drive_host(recording_volume_params(), recording_interface(), std::move(context));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(set_mount_point(**second, folder.path.string()), STATUS_SUCCESS);
    release_drive_host(**second);

    stop_drive_host(*first.guard.host);
    stop_drive_host(*first.guard.host);
    release_drive_host(*first.guard.host);
    EXPECT_FALSE(is_mount_point(folder.path));
  }
  {
    auto again = mount_recording_drive(folder.path);
    struct stat st {};
    EXPECT_EQ(::stat((folder.path / "hello.txt").c_str(), &st), 0);
  }
  EXPECT_FALSE(is_mount_point(folder.path));
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::stringstream all;
  all << mountinfo.rdbuf();
  // Only this test's folder: drives of other tests running at the same time may be mounted.
  EXPECT_EQ(all.str().find(" " + folder.path.string() + " "), std::string::npos);
}

// A drive taken away as soon as it is mounted stops: the stop's own requests wake the threads
// in the kernel's read only once the kernel's first request, which opens the connection, has
// been answered, also when no thread had read it yet as the stop began.
TEST(DriveHostLifecycle, ADriveTakenAwayAsSoonAsItIsMountedStops) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder folder;
  VolumeParams params = recording_volume_params();
  params.ParallelRequests = true;
  for (int round = 0; round < 100; ++round) {
    RecordingMount mounted;
    const auto mount_and_stop = [&] {
      mounted = mount_recording_drive(folder.path, params);
      if (mounted.guard.host) stop_drive_host(*mounted.guard.host);
    };
    // A stop left waiting for an answer that never comes is freed by aborting the connection.
    const auto abort_connection = [&] { ::umount2(folder.path.c_str(), MNT_FORCE | MNT_DETACH); };
    ASSERT_TRUE(stop_returns_within(mount_and_stop, abort_connection, std::chrono::seconds(5))) << "round " << round;
  }
}

}  // namespace
}  // namespace lumen::testing
