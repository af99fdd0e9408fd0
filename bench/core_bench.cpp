// Our side of the hash and walk benchmarks: one pass, result on standard output, so the scripts
// can time it against the peer tool and check that both saw the same thing.
#include <cstdio>
#include <string_view>

#include "core/hash/hash_file.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "hash") return hash(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "walk") return walk(argv[2]);
  std::fprintf(stderr, "usage: lumen_core_bench hash FILE | walk FOLDER\n");
  return 2;
}
