// Driver of bench/tree.sh: builds the cloud drive's tree from a synthetic change feed, as a
// mount does after the listing arrives, and prints the row count and the best build time.
//   lumen_tree_bench flat|deep ROWS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "src/vfs/feed_rows.hpp"
#include "src/vfs/tree.hpp"

namespace {

using lumen::DriveChange;

std::string file_name(std::size_t i) {
  // Every hundredth name is not ASCII, so the case mapping's slow path is in the mix.
  return (i % 100 == 0 ? "\xC3\x84rger-" : "File-") + std::to_string(i) + ".TXT";
}

// One folder holding every file.
std::vector<DriveChange> flat_feed(std::size_t rows) {
  std::vector<DriveChange> feed;
  feed.push_back({"folder", "upsert", "root-folder", std::nullopt, "Flat", std::nullopt});
  for (std::size_t i = 1; i < rows; ++i) {
    feed.push_back({"file", "upsert", "f" + std::to_string(i), "root-folder", file_name(i), i});
  }
  return feed;
}

// A binary tree of folders (a tenth of the rows, about 14 levels at 100,000 rows), each
// followed by its share of the files.
std::vector<DriveChange> deep_feed(std::size_t rows) {
  const std::size_t folders = rows / 10;
  std::vector<DriveChange> feed;
  std::size_t next_file = 0;
  for (std::size_t i = 0; i < folders; ++i) {
    const std::optional<std::string> parent =
        i == 0 ? std::nullopt : std::optional<std::string>("d" + std::to_string((i - 1) / 2));
    feed.push_back({"folder", "upsert", "d" + std::to_string(i), parent, "Dir-" + std::to_string(i), std::nullopt});
    for (int k = 0; k < 9; ++k, ++next_file) {
      feed.push_back({"file", "upsert", "f" + std::to_string(next_file), "d" + std::to_string(i),
                      file_name(next_file), next_file});
    }
  }
  return feed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lumen_tree_bench flat|deep ROWS\n");
    return 2;
  }
  const std::string shape = argv[1];
  const std::size_t rows = std::stoul(argv[2]);
  const std::vector<DriveChange> feed = shape == "flat" ? flat_feed(rows) : deep_feed(rows);
  double best = 1e9;
  std::size_t nodes = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<DriveChange> copy = feed;
    const auto start = std::chrono::steady_clock::now();
    const lumen::CloudFsTree tree = lumen::build_node_tables(lumen::listing_rows(std::move(copy)));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    nodes = tree.nodes.size();
  }
  std::printf("%zu %.4f\n", nodes - 1, best);
  return 0;
}
