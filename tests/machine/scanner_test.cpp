#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/host_env.hpp"
#include "src/machine/openers.hpp"
#include "src/machine/scanner.hpp"

namespace lumen {
namespace {

using testing::read_file;
using testing::TempHome;
using testing::write_file;

// scanimage stand-ins on PATH: each writes the output file it is given (or not) and ends with
// the exit code it is made with.
class ScannerTest : public ::testing::Test {
 protected:
  void use_stub(int exit_code, bool writes_image) {
    const auto bin = home_.root() / "bin";
    // The script takes the path from the --output-file= argument, wherever it appears.
    write_file(bin / "scanimage",
               "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --output-file=*) out=\"${a#--output-file=}\";; esac; done\n" +
                   std::string(writes_image ? "printf 'PNGDATA' > \"$out\"\n" : "printf 'half' > \"$out.part\"\n") +
                   "printf '%s\\r\\n' \"$out\"\necho 'scanner chatter' >&2\nexit " + std::to_string(exit_code) + "\n");
    std::filesystem::permissions(bin / "scanimage", std::filesystem::perms::owner_all);
    // Only the stub's folder and the system folders are searched, so the stub wins over any real
    // scanimage.
    home_.env().set("PATH", bin.string() + ":/usr/bin:/bin");
  }
  std::size_t files_in_scan_folder() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(scan_folder()), {}));
  }

  TempHome home_;
};

TEST_F(ScannerTest, SuccessRepliesTheSavedImageInAPrivateFolder) {
  use_stub(0, true);
  const auto scanned = scan_documents();
  ASSERT_TRUE(scanned.has_value()) << scanned.error();
  ASSERT_EQ(scanned->size(), 1u);
  const std::filesystem::path image = scanned->front();
  EXPECT_EQ(image.parent_path(), home_.tmp() / ("lh-scan-" + std::to_string(::geteuid())));
  EXPECT_TRUE(image.filename().string().starts_with("scan-"));
  // The name is "scan-", 32 characters and a four-character ending: 41 in all.
  EXPECT_EQ(image.filename().string().size(), 5u + 32u + 4u);
  EXPECT_EQ(read_file(image), "PNGDATA");
  struct stat info {};
  ASSERT_EQ(::stat(image.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ScannerTest, CancelGivesAnEmptyListAndFailureTheText) {
  use_stub(2, false);
  const auto cancelled = scan_documents();
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->empty());
  use_stub(1, false);
  EXPECT_EQ(scan_documents().error(), "No scanner was found, or scanning failed.");
  // A failed scan leaves nothing half-written behind.
  EXPECT_EQ(files_in_scan_folder(), 0u);
  // Exit 0 without the output file is still a failure, so the image's presence, not the code
  // alone, decides success.
  use_stub(0, false);
  EXPECT_EQ(scan_documents().error(), "No scanner was found, or scanning failed.");
}

TEST_F(ScannerTest, MissingProgramCannotStart) {
  const auto empty_bin = home_.root() / "empty-bin";
  std::filesystem::create_directories(empty_bin);
  home_.env().set("PATH", empty_bin.string());
  EXPECT_EQ(scan_documents().error(), "Could not start the scanner helper.");
}

TEST_F(ScannerTest, LinkedOrForeignScanFolderIsRefused) {
  use_stub(0, true);
  const auto elsewhere = home_.root() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // A link in place of the scan folder is refused, and nothing is written through it into its
  // target.
  std::filesystem::create_directory_symlink(elsewhere, scan_folder());
  EXPECT_EQ(scan_documents().error(), "No scanner was found, or scanning failed.");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  std::filesystem::remove(scan_folder());
  // Only root can give the folder another owner; a folder owned by another user is refused as
  // well.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(scan_folder());
    ASSERT_EQ(::chown(scan_folder().c_str(), 1, 1), 0);
    EXPECT_EQ(scan_documents().error(), "No scanner was found, or scanning failed.");
    EXPECT_TRUE(std::filesystem::is_empty(scan_folder()));
  }
}

TEST_F(ScannerTest, WideOpenOwnFolderIsNarrowed) {
  use_stub(0, true);
  std::filesystem::create_directory(scan_folder());
  ::chmod(scan_folder().c_str(), 0777);
  ASSERT_TRUE(scan_documents().has_value());
  struct stat info {};
  ::stat(scan_folder().c_str(), &info);
  // An existing own folder open to all is narrowed to 0700 rather than refused.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// SANE's own test device, through the real scanimage.
TEST_F(ScannerTest, SaneTestDeviceGivesAPngImage) {
  // The real scanimage runs here, with SANE's test device chosen through the environment.
  home_.env().set("SANE_DEFAULT_DEVICE", "test");
  const auto scanned = scan_documents();
  ASSERT_TRUE(scanned.has_value()) << scanned.error();
  ASSERT_EQ(scanned->size(), 1u);
  EXPECT_TRUE(read_file(scanned->front()).starts_with("\x89PNG\r\n\x1a\n"));
}

}  // namespace
}  // namespace lumen
