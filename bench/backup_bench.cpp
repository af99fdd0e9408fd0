// Our side of the incremental backup benchmark. "seed" records every file under the tree in
// backups.json as a finished first run would; "run" then times one whole backup run of the
// unchanged tree (walk, skip test, save of the run's figures) and prints the files it saw and its
// seconds.
// Nothing changed means nothing is sent, so no service is needed.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/walker.hpp"
#include "src/backups/backups_file.hpp"
#include "src/backups/runner.hpp"
#include "src/host/states.hpp"

namespace {

constexpr const char* kSourceId = "bench";
// Whose backup the records are: a run counts only its own account's records as sent.
constexpr const char* kAccount = "bench@example.test";

int seed(const lumen::AppHandle& app, const std::string& tree) {
  lumen::Store store;
  store.sources.push_back({kSourceId, tree, "tree", "root", false, 0, 0, 0, kAccount});
  auto& index = store.index[kSourceId];
  for (const auto& file : lumen::scan_local_files(tree)) index[file.relPath] = {file.size, file.mtime, "uploaded"};
  lumen::save_backups(app, store);
  std::printf("%zu\n", index.size());
  return 0;
}

// The last "backup-status" tells how many files the run saw and whether it ended well.
int run(const lumen::AppHandle& app, const std::string& tree, const std::string& last_status) {
  app.manage(std::make_shared<lumen::BackupState>(lumen::load_backups(app)));
  const auto start = std::chrono::steady_clock::now();
  lumen::run_backup_source({app, kSourceId, tree, "root", "no-token", kAccount, "tree"});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const auto status = nlohmann::json::parse(last_status, nullptr, false);
  if (!status.is_object() || status.value("state", "") != "done" || status.value("uploaded", 1) != 0) {
    std::fprintf(stderr, "the run did not end as an unchanged run: %s\n", last_status.c_str());
    return 1;
  }
  std::printf("%s %.3f\n", status["scanned"].dump().c_str(), took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lumen_backup_bench seed|run TREE\n");
    return 2;
  }
  auto last_status = std::make_shared<std::string>();
  auto core = std::make_shared<lumen::AppCore>(
      [last_status](const std::string& event, const std::string& payload) {
        if (event == "backup-status") *last_status = payload;
      },
      1);
  const lumen::AppHandle app(core);
  const std::string_view mode = argv[1];
  if (mode == "seed") return seed(app, argv[2]);
  if (mode == "run") return run(app, argv[2], *last_status);
  return 2;
}
