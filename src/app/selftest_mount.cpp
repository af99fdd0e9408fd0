/*
 * Mounts a passthrough drive over a backing folder, then writes a file through the drive, reads it
 * back, checks that the same text reached the backing folder and lists the drive root, printing
 * one "[selftest]" line per step. Each check clears the shared `pass` flag on failure instead of
 * stopping, so every step runs and the process ends with 0 only when all of them passed. A failed
 * mount ends the process at once with code 1.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/io_error.hpp"
#include "src/app/selftest.hpp"
#include "src/app/selftest_helpers.hpp"
#include "src/drivehost/winfsp_available.hpp"
#include "src/shell/fatal.hpp"
#include "src/vdrive/passthrough_mount.hpp"

namespace lumen {
namespace {

constexpr std::string_view kContent = "hello from the Lumenhold drive";
// Fixed wait between the flushed "mounted" line and the first access through the drive letter.
constexpr auto kPauseAfterMount = std::chrono::milliseconds(1500);

// write_text_file counts a failing close(2) as its own failure, so a write-back that fails at
// close shows here as a failed write.
void check_write(const std::filesystem::path& drive_file, bool& pass) {
  if (auto written = write_text_file(drive_file, kContent)) {
    std::printf("[selftest] wrote %s\n", drive_file.c_str());
  } else {
    std::printf("[selftest] WRITE via drive FAILED: %s\n", written.error().c_str());
    pass = false;
  }
}

void check_read_back(const std::filesystem::path& drive_file, bool& pass) {
  const auto content = read_text_file(drive_file);
  if (!content) {
    std::printf("[selftest] READ via drive FAILED: %s\n", content.error().c_str());
    pass = false;
  } else if (*content == kContent) {
    std::printf("[selftest] read back OK via drive\n");
  } else {
    // Printed through quoted_text so control characters and quotes in the wrong content stay
    // visible.
    std::printf("[selftest] read back MISMATCH: %s\n", quoted_text(*content).c_str());
    pass = false;
  }
}

// Reads the backing folder directly, bypassing the drive; an unreadable file and differing content
// both give the same "NOT in backing folder" line.
void check_backing_file(const std::filesystem::path& backing_file, bool& pass) {
  const auto content = read_text_file(backing_file);
  if (content && *content == kContent) {
    std::printf("[selftest] file present in backing folder (passthrough OK)\n");
  } else {
    std::printf("[selftest] file NOT in backing folder\n");
    pass = false;
  }
}

// Only a failure to list clears `pass`; the names themselves are printed but not checked.
void show_listing(const std::filesystem::path& drive_root, bool& pass) {
  if (const auto names = read_names(drive_root)) {
    std::printf("[selftest] drive listing: %s\n", listing_text(*names).c_str());
  } else {
    std::printf("[selftest] LIST via drive FAILED: %s\n", names.error().c_str());
    pass = false;
  }
}

}  // namespace

void selftest_mount(const std::string& backing_folder, const std::string& drive_letter) {
  bool pass = true;
  std::printf("[selftest] WinFsp available: %s\n", drivehost::winfsp_available() ? "true" : "false");
  std::error_code ignored;
  // The error_code overload keeps a failure here from throwing; an existing folder is not an
  // error.
  std::filesystem::create_directories(backing_folder, ignored);
  auto drive = vdrive::mount_passthrough_drive(backing_folder, drive_letter, 0, 0);
  if (!drive) {
    std::printf("[selftest] MOUNT FAILED: %s\n", drive.error().c_str());
    end_process(1);
  }
  std::printf("[selftest] mounted %s -> %s\n", drive_letter.c_str(), backing_folder.c_str());
  // Flushed so the mount line shows before the pause even when stdout is piped.
  std::fflush(stdout);
  std::this_thread::sleep_for(kPauseAfterMount);

  const std::filesystem::path drive_root = drive_root_path(drive_letter);
  const std::filesystem::path drive_file = drive_root / "selftest.txt";
  // The read-back, backing and listing checks all depend on this write having made the file.
  check_write(drive_file, pass);
  check_read_back(drive_file, pass);
  check_backing_file(std::filesystem::path(backing_folder) / "selftest.txt", pass);
  show_listing(drive_root, pass);
  ::unlink(drive_file.c_str());

  // The drive is moved out of the expected, so it is not touched after this; the result line
  // follows the unmount.
  vdrive::unmount_passthrough_drive(std::move(*drive));
  std::printf("[selftest] unmounted. RESULT: %s\n", pass ? "PASS" : "FAIL");
  end_process(pass ? 0 : 1);
}

}  // namespace lumen
