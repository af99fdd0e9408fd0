// Our side of the hash and walk benchmarks: one pass, result on standard output, so the scripts
// can time it against the peer tool and check that both saw the same thing.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error_kind.hpp"
#include "core/hash/hash_file.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/download.hpp"
#include "core/transfer/replace.hpp"
#include "core/transfer/upload.hpp"
#include "core/walker.hpp"

namespace {

int hash(const char* path) {
  const auto digest = lumen::hash_file(path);
  if (!digest) {
    std::fprintf(stderr, "hash failed: %s\n", digest.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", digest->c_str());
  return 0;
}

int walk(const char* root) {
  const auto files = lumen::scan_local_files(root);
  std::printf("%zu\n", files.size());
  return 0;
}

// The transfer scripts read the process's peak memory from standard error.
void print_peak_rss() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "peak_rss_kib %ld\n", usage.ru_maxrss);
}

// The token comes from the environment so that it never shows in a process listing.
const char* bench_token() {
  const char* token = std::getenv("LUMEN_BENCH_TOKEN");
  return token != nullptr ? token : "";
}

int transfer_result(const std::expected<void, lumen::ErrorKind>& result) {
  print_peak_rss();
  if (result) return 0;
  std::fprintf(stderr, "transfer failed: %s\n", std::string(lumen::error_kind_name(result.error())).c_str());
  return 1;
}

int upload(const char* base, const char* path) {
  const auto uploaded = lumen::upload_file(base, bench_token(), path, "bench.bin", std::nullopt, nullptr);
  if (uploaded) std::printf("%s\n", uploaded->id.c_str());
  return transfer_result(uploaded ? std::expected<void, lumen::ErrorKind>() : std::unexpected(uploaded.error()));
}

// Each file of the local folder (names in order) uploaded one after another, each under its
// own name, into a new cloud folder: what a copy of the folder onto the cloud drive sends.
// Prints how many went up.
int upload_folder(const char* base, const char* local_folder, const char* remote_name) {
  const char* token = bench_token();
  const auto folder = lumen::find_or_create_folder(base, token, std::nullopt, remote_name);
  if (!folder) return transfer_result(std::unexpected(folder.error()));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(local_folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const auto uploaded = lumen::upload_file(base, token, file, file.filename().string(), *folder, nullptr);
    if (!uploaded) return transfer_result(std::unexpected(uploaded.error()));
  }
  std::printf("%zu\n", files.size());
  return 0;
}

int replace(const char* base, const char* id, const char* path) {
  const auto replaced = lumen::replace_file(base, bench_token(), id, path, "bench.bin", nullptr);
  return transfer_result(replaced ? std::expected<void, lumen::ErrorKind>() : std::unexpected(replaced.error()));
}

int download(const char* base, const char* id, const char* dest) {
  return transfer_result(lumen::download_file(base, bench_token(), id, dest, nullptr, std::nullopt));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "hash") return hash(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "walk") return walk(argv[2]);
  if (argc == 4 && std::string_view(argv[1]) == "upload") return upload(argv[2], argv[3]);
  if (argc == 5 && std::string_view(argv[1]) == "upload-folder") return upload_folder(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::string_view(argv[1]) == "replace") return replace(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::string_view(argv[1]) == "download") return download(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: lumen_core_bench hash FILE | walk FOLDER | upload API_BASE FILE\n"
               "       | upload-folder API_BASE FOLDER REMOTE_NAME | replace API_BASE ID FILE\n"
               "       | download API_BASE ID DEST   (transfers take the token from LUMEN_BENCH_TOKEN)\n");
  return 2;
}
