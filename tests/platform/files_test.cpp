/*
 * Tests write_file_atomic, which replaces a file's whole content and, on failure, leaves the old
 * content and any folder in the way untouched, in both durability modes. Each test gets a uniquely
 * named folder under the system temp folder, made in SetUp and removed in TearDown. entries()
 * counts what is left there to show that no temporary file stays behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"

namespace lumen::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // Counts only top-level entries, not what is inside subfolders.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  // The UUID in the name keeps concurrent test runs from sharing a folder.
  fs::path dir_ = fs::temp_directory_path() / ("lumen-files-" + uuid_v4());
};

TEST_F(AtomicFileTest, CreatesThenReplacesTheWholeContentLeavingNoTemporaryFile) {
  // Both modes run the same steps on the same path, each starting from whatever the previous mode
  // left.
  for (const Durability durability : {Durability::durable, Durability::lazy}) {
    const auto path = dir_ / "client.json";
    ASSERT_TRUE(write_file_atomic(path, std::string(10000, 'x'), durability));
    // A short write after a 10,000-byte one must not leave a tail of the old content.
    ASSERT_TRUE(write_file_atomic(path, "{}", durability));
    EXPECT_EQ(read(path), "{}");
    ASSERT_TRUE(write_file_atomic(path, "", durability));
    EXPECT_EQ(read(path), "");
    EXPECT_EQ(entries(), 1u);
  }
}

TEST_F(AtomicFileTest, KeepsThePermissionsOfTheFileItReplaces) {
  const auto path = dir_ / "install-id";
  ASSERT_TRUE(write_file_atomic(path, "a"));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // After replacement the file keeps mode 0600, not the mode a newly created file would get.
  ASSERT_TRUE(write_file_atomic(path, "b"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, FailureGivesTheSystemTextAndKeepsTheOldContent) {
  // A missing parent folder gives the system's text for the failed call.
  auto missing = write_file_atomic(dir_ / "no-such-folder" / "client.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A folder in the destination's place cannot be replaced by a file.
  fs::create_directory(dir_ / "taken");
  // The inner folder lets the test see that the folder in the way survives whole.
  fs::create_directory(dir_ / "taken" / "inner");
  auto onto_folder = write_file_atomic(dir_ / "taken", "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_NE(onto_folder.error().find("(os error 21)"), std::string::npos) << onto_folder.error();
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inner"));
  // Only "taken" remains, so the failed write left no temporary file.
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace lumen::platform
