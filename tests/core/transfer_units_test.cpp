// The pure pieces of the transfers: announced lengths, part layouts, the progress reader, and
// folder walks answered wholly from the cache.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "core/remote_folders.hpp"
#include "core/temp_dir.hpp"
#include "core/transfer/content_length.hpp"
#include "core/transfer/local_source.hpp"
#include "core/transfer/multipart.hpp"
#include "core/transfer/progress_reader.hpp"

namespace lumen {
namespace {

// Accepts leading and trailing blanks or tabs and one leading '+' before decimal digits, up to
// 18446744073709551615. One more than that overflows and gives 0, as do a minus sign, a letter, an
// inner space, a control byte, a bare '+', an empty value and an absent header.
TEST(ContentLength, ReadsOnlyPlainUnsignedDecimals) {
  const struct {
    std::optional<std::string_view> value;
    std::uint64_t expected;
  } cases[] = {
      {"123", 123},
      {"+123", 123},
      {" \t42 ", 42},
      {"18446744073709551615", 18'446'744'073'709'551'615ULL},
      {"18446744073709551616", 0},
      {"12a", 0},
      {"-1", 0},
      {"", 0},
      {"+", 0},
      {"1 2", 0},
      {"12\x01", 0},
      {std::nullopt, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.expected) << c.value.value_or("<none>");
}

// Parts are numbered from 1. Part n starts at (n - 1) * part_size, and its length is what remains
// of the file, capped at part_size. Example: for 20,000,000 bytes in 8,388,608-byte parts, part 3
// starts at 16,777,216 with 20,000,000 - 16,777,216 = 3,222,784 bytes, and part 4 is empty.
TEST(PartLayout, CutsTheFileWhereTheServerSays) {
  EXPECT_EQ(part_range(1, 8'388'608, 20'000'000).length, 8'388'608U);
  EXPECT_EQ(part_range(2, 8'388'608, 20'000'000).offset, 8'388'608U);
  const PartRange last = part_range(3, 8'388'608, 20'000'000);
  EXPECT_EQ(last.offset, 16'777'216U);
  EXPECT_EQ(last.length, 3'222'784U);
  EXPECT_EQ(part_range(4, 8'388'608, 20'000'000).length, 0U);
  // An offset past 64 bits is past the end, not a wrapped-around one.
  EXPECT_EQ(part_range(3, 1ULL << 63, 100).length, 0U);

  // A layout fits only if its parts cover the size. Two parts of 8,388,608 bytes hold 16,777,216 <
  // 20,000,000, so they do not fit, while four parts, one more than needed, do. A zero part size
  // fits only a zero size. Parts of 2^62 bytes are refused even though one of them alone covers
  // the file, while 5,368,709,120-byte parts are accepted.
  const struct {
    std::uint64_t part_size;
    std::uint32_t part_count;
    std::uint64_t size;
    bool fits;
  } cases[] = {
      {8'388'608, 3, 20'000'000, true},
      {8'388'608, 2, 20'000'000, false},
      {8'388'608, 4, 20'000'000, true},
      {0, 5, 20'000'000, false},
      {0, 0, 0, true},
      {1ULL << 62, 8, 20'000'000, false},
      {5'368'709'120, 2, 20'000'000, true},
      {UINT32_MAX, UINT32_MAX, 20'000'000, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout_fits({"k", "u", c.part_size, c.part_count}, c.size), c.fits)
        << c.part_size << " x " << c.part_count;
  }
}

// Fixture that writes the content to a file, opens it and wraps it in a ProgressReader told to
// expect `total` bytes. It records each progress report, and its 4-byte buffer makes a 10-byte
// file take several reads.
class Reader : public ::testing::Test {
 protected:
  ProgressReader reader_over(const std::string& content, std::uint64_t total) {
    const auto path = dir.path() / "f";
    std::ofstream(path, std::ios::binary) << content;
    auto file = open_for_reading(path);
    EXPECT_TRUE(file);
    return ProgressReader(progress, std::move(*file), total);
  }

  testing::TempDir dir;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  ProgressFn progress = [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  std::array<char, 4> buffer{};
};

// Each non-empty read reports the running count over the total, so 10 bytes read 4 at a time give
// (4, 10), (8, 10) and (10, 10). The final empty read reports nothing.
TEST_F(Reader, CountsEveryNonEmptyReadAndStopsAtTheDeclaredSize) {
  ProgressReader reader = reader_over("abcdefghij", 10);
  EXPECT_EQ(reader.read(buffer), 4U);
  EXPECT_EQ(reader.read(buffer), 4U);
  EXPECT_EQ(reader.read(buffer), 2U);
  EXPECT_EQ(reader.read(buffer), 0U);
  EXPECT_EQ(calls, (decltype(calls){{4, 10}, {8, 10}, {10, 10}}));
  EXPECT_TRUE(reader.finished_whole());
}

// A file of 3 bytes where 10 were declared gives io on the read that should have continued, rather
// than an ordinary end. A file of 6 bytes with 4 declared stops after 4 bytes but is still not
// whole. A file with zero bytes declared and zero present is whole.
TEST_F(Reader, FileOfAnotherSizeIsNeverWhole) {
  ProgressReader shrunk = reader_over("abc", 10);
  EXPECT_EQ(shrunk.read(buffer), 3U);
  EXPECT_EQ(shrunk.read(buffer).error(), ErrorKind::io);
  EXPECT_FALSE(shrunk.finished_whole());

  ProgressReader grown = reader_over("abcdef", 4);
  EXPECT_EQ(grown.read(buffer), 4U);
  EXPECT_EQ(grown.read(buffer), 0U);
  EXPECT_FALSE(grown.finished_whole());

  ProgressReader empty = reader_over("", 0);
  EXPECT_EQ(empty.read(buffer), 0U);
  EXPECT_TRUE(empty.finished_whole());
}

// Every path here resolves from the cache alone. Both slash kinds separate names, doubled
// separators and "." are dropped, an empty or "." path gives no folder, and a given root answers
// the empty path itself and prefixes its children, as in "R/x".
TEST(FolderWalk, FullyCachedWalksSendNothing) {
  // Port 1 refuses connections, so any request would end the walk with network.
  const std::string base = "http://127.0.0.1:1/api";
  FolderCache cache = {{"/a", "A"},     {"/a/b", "B"}, {"/a/b/c", "C"}, {"R/x", "X"},     {"/\\", "S"},
                       {"/\\/..", "U"}, {"/C:", "P"},  {"/C:/\\", "Q"}, {"/C:/\\/d", "D"}};
  const struct {
    std::optional<std::string> root;
    std::string_view rel_dir;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, "a\\b/c", "C"},
      {std::nullopt, "a//b\\\\c\\", "C"},
      {std::nullopt, "./a/./b", "B"},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, "./.", std::nullopt},
      {"R", "", "R"},
      {"R", "x", "X"},
      {std::nullopt, "/..", "U"},
      {std::nullopt, "C:\\d", "D"},
  };
  for (const auto& c : cases) {
    const auto walked = ensure_remote_path(base, "t", c.root, c.rel_dir, cache);
    ASSERT_TRUE(walked) << c.rel_dir;
    EXPECT_EQ(*walked, c.expected) << c.rel_dir;
  }
  // The cache still holds its 9 entries, so nothing was added. The uncached "a/new" does need a
  // request, which the refused port turns into network; this shows the earlier walks sent nothing.
  EXPECT_EQ(cache.size(), 9U);
  EXPECT_EQ(ensure_remote_path(base, "t", std::nullopt, "a/new", cache).error(), ErrorKind::network);
}

}  // namespace
}  // namespace lumen
