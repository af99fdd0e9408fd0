/*
 * Checks cache eviction end to end. Two zero-filled cache files of 1000 and 2500 bytes are written
 * into a fresh temporary folder, the size is measured, and eviction runs with the first file
 * pinned. The test expects exactly the second file's bytes to be freed and the first file to
 * remain. Each check prints its number, and a failed check only clears pass, so all three checks
 * always run.
 */
#include <cstdio>
#include <string>

#include "platform/env.hpp"
#include "src/app/selftest.hpp"
#include "src/app/selftest_helpers.hpp"
#include "src/shell/fatal.hpp"
#include "src/vfs/cache.hpp"

namespace lumen {
namespace {

constexpr std::uint64_t kKeptBytes = 1000;
constexpr std::uint64_t kEvictedBytes = 2500;

void write_zero_file(const std::filesystem::path& path, std::uint64_t size) {
  // The "x" mode makes fopen fail when the file already exists, so only a newly created file is
  // written.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  const std::string zeros(size, '\0');
  const bool written = file != nullptr && std::fwrite(zeros.data(), 1, zeros.size(), file) == zeros.size();
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed) fatal_exit("selftest-cache: could not write " + path.string());
}

void check_size(std::uint64_t size, std::uint64_t want, const char* label, const char* wrong, bool& pass) {
  std::printf("[cache] %s: %llu\n", label, static_cast<unsigned long long>(size));
  if (size == want) return;
  std::printf("%s\n", wrong);
  pass = false;
}

}  // namespace

void selftest_cache() {
  bool pass = true;
  const std::filesystem::path folder = platform::temp_dir() / "lhd-cache-selftest";
  // A leftover folder (extra files, or a link planted in the shared temporary folder) is
  // replaced by a fresh one of ours, so the sizes below are exact.
  if (auto made = make_fresh_selftest_folder(folder); !made) fatal_exit("selftest-cache: " + made.error());
  write_zero_file(folder / cache_file_name("keep"), kKeptBytes);
  write_zero_file(folder / cache_file_name("evict"), kEvictedBytes);

  check_size(cache_size(folder), kKeptBytes + kEvictedBytes, "size before", "[cache] SIZE WRONG (want 3500)", pass);
  check_size(evict_cache(folder, {cache_file_name("keep")}), kEvictedBytes, "freed", "[cache] FREED WRONG (want 2500)",
             pass);
  check_size(cache_size(folder), kKeptBytes, "size after", "[cache] PINNED FILE NOT KEPT (want 1000)", pass);

  (void)remove_selftest_folder(folder);
  std::printf("[cache] RESULT: %s\n", pass ? "PASS" : "FAIL");
  end_process(pass ? 0 : 1);
}

}  // namespace lumen
