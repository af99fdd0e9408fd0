// Driver of bench/tree.sh: builds the cloud drive's tree from a synthetic change feed, as a
// mount does after the listing arrives, for each row count given, and prints one line per
// count: the rows in the tree and the best build's time.
//   lumen_tree_bench flat|deep ROWS...
// The counts take turns, round after round, so a machine whose load changes during the run
// weighs on each count alike. A build's time is its thread's CPU time: waiting for a core on a
// busy machine is not the build's cost (it runs on one thread and does no I/O). Freed memory
// stays with the process between rounds: left to itself the allocator keeps freed blocks below
// 32 MiB and hands larger ones back to the kernel, so the larger builds alone would pay for
// fresh pages in every round.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "src/vfs/feed_rows.hpp"
#include "src/vfs/tree.hpp"

namespace {

using lumen::DriveChange;

constexpr int kRounds = 15;

std::string file_name(std::size_t i) {
  // Every hundredth name is not ASCII, as a real drive holds some.
  return std::string(i % 100 == 0 ? "\xC3\x84rger-" : "File-") + std::to_string(i) + ".TXT";
}

std::string numbered(const char* prefix, std::size_t i) { return std::string(prefix) + std::to_string(i); }

// One folder holding every file.
std::vector<DriveChange> flat_feed(std::size_t rows) {
  std::vector<DriveChange> feed;
  feed.push_back({"folder", "upsert", "root-folder", std::nullopt, "Flat", std::nullopt});
  for (std::size_t i = 1; i < rows; ++i) {
    feed.push_back({"file", "upsert", numbered("f", i), "root-folder", file_name(i), i});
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
        i == 0 ? std::nullopt : std::optional<std::string>(numbered("d", (i - 1) / 2));
    feed.push_back({"folder", "upsert", numbered("d", i), parent, numbered("Dir-", i), std::nullopt});
    for (int k = 0; k < 9; ++k, ++next_file) {
      feed.push_back({"file", "upsert", numbered("f", next_file), numbered("d", i), file_name(next_file), next_file});
    }
  }
  return feed;
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Case {
  std::vector<DriveChange> feed;
  double best = 1e9;
  std::size_t nodes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lumen_tree_bench flat|deep ROWS...\n");
    return 2;
  }
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const std::string shape = argv[1];
  std::vector<Case> cases;
  for (int arg = 2; arg < argc; ++arg) {
    const std::size_t rows = std::stoul(argv[arg]);
    cases.push_back({shape == "flat" ? flat_feed(rows) : deep_feed(rows)});
  }
  for (int round = 0; round < kRounds; ++round) {
    for (Case& each : cases) {
      std::vector<DriveChange> copy = each.feed;
      const double start = thread_seconds();
      const lumen::CloudFsTree tree = lumen::build_node_tables(lumen::listing_rows(std::move(copy)));
      each.best = std::min(each.best, thread_seconds() - start);
      each.nodes = tree.nodes.size();
    }
  }
  for (const Case& each : cases) std::printf("%zu %.4f\n", each.nodes - 1, each.best);
  return 0;
}
