#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/shell/locked.hpp"
#include "src/vfs/remote_store.hpp"

namespace lumen {

// One line per change a memory store is asked for; its creator keeps a handle and reads it after.
using OperationLog = std::shared_ptr<Locked<std::vector<std::string>>>;

// A small fixed drive held in memory, for the cloud-drive self-test. Its listing never changes;
// uploads and replacements keep their bytes so a later fetch returns them, and tells their size.
//
// Locks, always in this order and never the reverse: counter_mutex_ (for the whole of
// upload_new and create_folder), then files_mutex_, released before the log's lock is taken.
class MemoryRemoteStore final : public RemoteStore {
 public:
  MemoryRemoteStore(OperationLog log, std::map<std::string, std::string> files)
      : log_(std::move(log)), files_(std::move(files)) {}

  Listing load_tree() override;
  std::expected<RemoteVersion, FetchFailure> fetch_to(const CloudFsNode& node,
                                                      const std::filesystem::path& dest) override;
  std::expected<SentFile, std::string> upload_new(std::string_view path, const std::filesystem::path& local) override;
  std::expected<SentFile, std::string> replace_content(std::string_view id, std::string_view name,
                                                       const std::filesystem::path& local) override;
  std::expected<std::string, std::string> create_folder(std::string_view path) override;
  std::expected<void, std::string> delete_remote(std::string_view id, bool is_dir) override;
  // Its folders hold nothing its listing does not show.
  std::expected<bool, std::string> folder_is_empty(std::string_view) override { return true; }
  std::expected<MovedItem, std::string> rename_remote(std::string_view id, std::string_view new_name,
                                                      bool is_dir) override;
  std::expected<MovedItem, std::string> move_remote(std::string_view id, std::string_view dest_path,
                                                    bool is_dir) override;
  // "v1" for a file as it was listed or uploaded, one more for each replacement since: the
  // drive deletes and replaces only a version it saw.
  std::expected<std::optional<RemoteVersion>, std::string> current_version(std::string_view id) override;

 private:
  void append_log(std::string line);

  OperationLog log_;
  std::mutex counter_mutex_;
  std::uint32_t counter_ = 0;  // one sequence for folder and file ids
  std::mutex files_mutex_;
  std::map<std::string, std::string> files_;  // file id -> content
  std::map<std::string, int, std::less<>> replacements_;  // file id -> replacements since it was made
};

// hello.txt (f1, "hello, world!") and docs\note.txt (f2, "note bytes"), logging into log.
std::unique_ptr<MemoryRemoteStore> make_selftest_store(OperationLog log);

}  // namespace lumen
