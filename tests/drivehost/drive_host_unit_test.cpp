/*
 * Unit tests for drive host helpers: paging through a directory listing buffer, turning kernel
 * paths into drive names, parsing load and CPU pressure text, choosing the serve loop's reader
 * count, converting times, and mapping error codes both ways. Most tests run a small table of
 * cases and print the case name when one fails.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "src/drivehost/directory_buffer.hpp"
#include "src/drivehost/filetime.hpp"
#include "src/drivehost/fs_error.hpp"
#include "src/drivehost/machine_load.hpp"
#include "src/drivehost/names.hpp"
#include "src/drivehost/serve_loop.hpp"
#include "src/drivehost/status_errno.hpp"

namespace lumen::drivehost {
namespace {

// Decodes only the `transferred` bytes of a page of at most `length` bytes, which starts after
// `marker` (or at the start when `marker` is empty).
std::vector<std::u16string> read_page(DirectoryBuffer& buffer, std::optional<std::u16string_view> marker,
                                      std::uint32_t length) {
  std::vector<unsigned char> page(length);
  std::uint32_t transferred = 0;
  read_directory_buffer(buffer, marker, page.data(), length, &transferred);
  std::vector<std::u16string> names;
  for_each_dir_info(page.data(), transferred, [&](const FileInfo&, std::u16string_view name) { names.emplace_back(name); });
  return names;
}

TEST(DirectoryBuffer, SortsDotsFirstAndPagesStrictlyAfterTheMarker) {
  DirectoryBuffer buffer;
  ASSERT_TRUE(acquire_directory_buffer(buffer, true));
  // Names are filled out of order. The pages expect "." and ".." first, then "-" before the
  // letters.
  for (const auto* name : {u"b", u"..", u"a", u"-", u"."}) fill_directory_buffer(buffer, {}, name);
  release_directory_buffer(buffer);
  EXPECT_FALSE(acquire_directory_buffer(buffer, false));  // filled: a later page reads the same pass

  using Names = std::vector<std::u16string>;
  EXPECT_EQ(read_page(buffer, std::nullopt, 4096), (Names{u".", u"..", u"-", u"a", u"b"}));
  EXPECT_EQ(read_page(buffer, u"..", 4096), (Names{u"-", u"a", u"b"}));
  EXPECT_EQ(read_page(buffer, u"a", 4096), (Names{u"b"}));
  // When the marker is not in the buffer, the page starts at the first name that sorts after it.
  EXPECT_EQ(read_page(buffer, u"aa", 4096), (Names{u"b"}));  // a marker that is gone
  EXPECT_EQ(read_page(buffer, u"b", 4096), Names{});
  // A page that holds two entries ends there; the next continues after the last one.
  const auto first = read_page(buffer, std::nullopt, 2 * 112);
  ASSERT_EQ(first, (Names{u".", u".."}));
  EXPECT_EQ(read_page(buffer, first.back(), 2 * 112), (Names{u"-", u"a"}));
}

TEST(Names, KernelPathsBecomeDriveNamesAndBackslashesAndLongNamesAreRefused) {
  EXPECT_EQ(drive_name_from_path("/"), u"\\");
  EXPECT_EQ(drive_name_from_path("/docs/n\u00f6te.txt"), u"\\docs\\n\u00f6te.txt");
  EXPECT_EQ(drive_name_from_path("/a\\b"), std::unexpected(EINVAL));
  EXPECT_EQ(drive_name_from_path("/bad\xff"), std::unexpected(EINVAL));
  // A 255-unit component is accepted and a 256-unit one is refused; the limit applies to each
  // component.
  EXPECT_EQ(drive_name_from_path("/" + std::string(255, 'n') + "/x"), u"\\" + std::u16string(255, u'n') + u"\\x");
  EXPECT_EQ(drive_name_from_path("/" + std::string(256, 'n') + "/x"), std::unexpected(ENAMETOOLONG));
  EXPECT_EQ(utf8_from_utf16(u"\U0001F600"), "\U0001F600");
  // A lone high surrogate has no UTF-8 form, so the conversion fails.
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t(0xD800))), std::nullopt);
  EXPECT_FALSE(is_listable_name(u"a\\b"));
  EXPECT_FALSE(is_listable_name(u"a/b"));
  EXPECT_TRUE(is_listable_name(u"a b"));
}

TEST(MachineLoad, ReadsTheThreadsReadyToRun) {
  const struct {
    const char* name;
    const char* line;
    int runnable;
  } cases[] = {
      {"quiet", "0.56 0.39 1.42 3/345 12345\n", 3},
      {"busy", "17.20 9.01 4.00 19/402 999\n", 19},
      {"no total", "0.56 0.39 1.42 3 12345\n", 0},
      {"too few fields", "0.56 0.39\n", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(runnable_threads(c.line), c.runnable) << c.name;
}

TEST(MachineLoad, ReadsTheShareOfTimeThreadsWaitedForAProcessor) {
  // Only avg10 on the "some" line counts. A "full" line alone, or an empty value, gives no result.
  EXPECT_EQ(cpu_pressure("some avg10=12.50 avg60=3.00 avg300=1.00 total=99\nfull avg10=0.00 avg60=0.00\n"), 12.5);
  EXPECT_EQ(cpu_pressure("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"), 0.0);
  EXPECT_EQ(cpu_pressure("full avg10=1.00\n"), std::nullopt);
  EXPECT_EQ(cpu_pressure("some avg10=\n"), std::nullopt);
  EXPECT_EQ(cpu_pressure(""), std::nullopt);
}

TEST(ServeLoop, LeavesAsManyReadersAsRequestsAreUnderWay) {
  const struct {
    const char* name;
    int in_flight_sum;
    int takes;
    int readers;
  } cases[] = {
      {"one program, one request after another", 32, 32, 1},
      {"now and then another program's request beside them", 40, 32, 1},
      {"four jobs on one thread: another always waiting", 63, 32, 3},
      {"four jobs on three threads", 82, 32, 4},
      {"two under way at each take", 64, 32, 3},
      {"more under way than there are threads", 32 * 30, 32, 10},
      {"no takes", 0, 0, 1},
  };
  // The third argument caps the count: 30 requests under way at each take gives 10.
  for (const auto& c : cases) EXPECT_EQ(readers_for_concurrency(c.in_flight_sum, c.takes, 10), c.readers) << c.name;
}

TEST(FileTime, RoundTripsAndKnowsTheEpoch) {
  // The zero timespec, the Unix epoch, must map to this fixed count.
  EXPECT_EQ(filetime_from_timespec({0, 0}), 116'444'736'000'000'000u);
  const timespec time{1'700'000'000, 123'456'700};
  const timespec back = timespec_from_filetime(filetime_from_timespec(time));
  EXPECT_EQ(back.tv_sec, time.tv_sec);
  EXPECT_EQ(back.tv_nsec, time.tv_nsec);
  // A time 1.5 seconds before the epoch round-trips as -2 seconds plus a non-negative 500,000,000
  // nanoseconds.
  const timespec before_epoch = timespec_from_filetime(filetime_from_timespec({-2, 500'000'000}));
  EXPECT_EQ(before_epoch.tv_sec, -2);
  EXPECT_EQ(before_epoch.tv_nsec, 500'000'000);
}

TEST(FsError, OsErrorsBecomeStatusesAndStatusesBecomeErrno) {
  const struct {
    int error_number;
    NTSTATUS status;
    int back;
  } cases[] = {
      {ENOENT, STATUS_OBJECT_NAME_NOT_FOUND, ENOENT}, {EACCES, STATUS_ACCESS_DENIED, EACCES},
      {EEXIST, STATUS_OBJECT_NAME_COLLISION, EEXIST}, {ENOTDIR, STATUS_NOT_A_DIRECTORY, ENOTDIR},
      {EISDIR, STATUS_FILE_IS_A_DIRECTORY, EISDIR},   {EINVAL, STATUS_INVALID_PARAMETER, EINVAL},
      {ENAMETOOLONG, STATUS_NAME_TOO_LONG, ENAMETOOLONG}, {ENOTEMPTY, STATUS_DIRECTORY_NOT_EMPTY, ENOTEMPTY},
      {ENOSPC, STATUS_DISK_FULL, ENOSPC},             {EXDEV, STATUS_ACCESS_DENIED, EACCES},
      {EBUSY, STATUS_UNEXPECTED_IO_ERROR, EIO},
  };
  for (const auto& c : cases) {
    const NTSTATUS status = fs_error_to_status(fs_error_from_io(c.error_number));
    EXPECT_EQ(status, c.status) << c.error_number;
    EXPECT_EQ(errno_from_status(status), c.back) << c.error_number;
  }
  EXPECT_EQ(fs_error_to_status(fs_error_from_status(STATUS_END_OF_FILE)), STATUS_END_OF_FILE);
  // An hresult-kind error is turned into a status as well; this one must give access denied.
  EXPECT_EQ(fs_error_to_status({FsError::Kind::hresult, 0x80070005}), STATUS_ACCESS_DENIED);
  EXPECT_EQ(fs_error_to_status(fs_error_from_io_kind(FsError::IoKind::invalid_filename)), STATUS_NAME_TOO_LONG);
  EXPECT_EQ(errno_from_status(STATUS_SUCCESS), 0);
}

}  // namespace
}  // namespace lumen::drivehost
