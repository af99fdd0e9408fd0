/*
 * Checks hash_file against the b3sum command-line tool on files whose sizes sit around block
 * edges, against a fixed digest for empty input, and on paths that cannot be hashed. The files
 * live in a TempDir, so nothing outlives a test.
 */
#include "core/hash/hash_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/temp_dir.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

std::string b3sum_of(const fs::path& path) {
  // The path goes to the shell in single quotes, so a space in the temp path does not split it.
  const std::string command = "b3sum --no-names '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // Returns an empty string on any failure, so the comparison below fails instead of the test
  // crashing.
  if (pipe == nullptr) return {};
  // 128 bytes hold one 64-digit hex digest and its line end.
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string text = got ? line : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool b3sum_present() { return std::system("command -v b3sum >/dev/null 2>&1") == 0; }

// Each run writes the same bytes because the seed is fixed. The xorshift steps keep neighbouring
// blocks from being identical, so a hash that mixes up block order would not match.
std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242U;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

TEST(HashFile, MatchesB3sumAcrossChunkAndBufferBoundaries) {
  if (!b3sum_present()) GTEST_SKIP() << "b3sum is not installed";
  testing::TempDir tmp;
  // Each size sits at or one past 1024 or 65536, so a single byte spilling into a new block is
  // covered. The last size is large and ends on an uneven tail.
  for (const std::size_t size : {0UL, 1UL, 1024UL, 1025UL, 65536UL, 65537UL, 5UL * 1024 * 1024 + 17}) {
    const fs::path file = tmp.path() / ("f" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << patterned_bytes(size);
    const auto hash = hash_file(file);
    ASSERT_TRUE(hash) << size;
    EXPECT_EQ(*hash, b3sum_of(file)) << size;
  }
}

TEST(HashFile, EmptyFileHasThePublishedHashOfEmptyInput) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "empty");
  EXPECT_EQ(hash_file(tmp.path() / "empty"), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(HashFile, FailsOnMissingFilesFoldersAndFifosWithoutBlocking) {
  testing::TempDir tmp;
  EXPECT_EQ(hash_file(tmp.path() / "missing").error(), std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(hash_file(tmp.path()).error(), std::make_error_code(std::errc::is_a_directory));
  // Opening a FIFO for reading waits for a writer that never comes. hash_file must therefore
  // return an error, or this test hangs.
  ASSERT_EQ(mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(hash_file(tmp.path() / "fifo"));
}

}  // namespace
}  // namespace lumen
