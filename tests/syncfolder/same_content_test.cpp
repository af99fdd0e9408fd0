/*
 * Tests same_content on pairs of files in one folder. It answers true or false for two regular
 * files, including a file compared with itself and two empty files. It answers an error when the
 * other path is a link, is missing, or is a folder.
 */
#include "src/syncfolder/same_content.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "syncfolder/sync_home.hpp"

namespace lumen {
namespace {

using testing::write_file;

// Size alone never makes two files the same: bytes beyond the first chunk count as well.
TEST(SameContentTest, OnlyEqualBytesOfTwoPlainFilesAreTheSame) {
  const auto dir = home() / "compare";
  // The files are 200,000 bytes, so big-late's one differing byte at offset 150,000 lies beyond
  // the first chunk. Equal sizes must not settle the answer.
  const std::string big(200'000, 'a');
  write_file(dir / "a", "same bytes");
  write_file(dir / "b", "same bytes");
  write_file(dir / "c", "SAME bytes");
  write_file(dir / "d", "same bytes!");
  write_file(dir / "big", big);
  write_file(dir / "big-late", big.substr(0, 150'000) + "b" + big.substr(150'001));
  write_file(dir / "empty", "");
  write_file(dir / "empty2", "");
  // The link points at a, yet comparing the two must fail, so links are not followed.
  std::filesystem::create_symlink(dir / "a", dir / "link");
  struct Case {
    const char* one;
    const char* other;
    std::optional<bool> same;
  };
  for (const auto& c : std::vector<Case>{{"a", "b", true},
                                         {"a", "c", false},
                                         {"a", "d", false},
                                         {"big", "big-late", false},
                                         {"big", "big", true},
                                         {"empty", "empty2", true},
                                         {"a", "link", std::nullopt},
                                         {"a", "missing", std::nullopt},
                                         {"a", ".", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.one) + " vs " + c.other);
    const auto same = same_content((dir / c.one).string(), (dir / c.other).string());
    if (c.same) {
      ASSERT_TRUE(same.has_value()) << same.error();
      EXPECT_EQ(*same, *c.same);
    } else {
      EXPECT_FALSE(same.has_value());
    }
  }
}

}  // namespace
}  // namespace lumen
