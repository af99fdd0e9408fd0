/*
 * Implements a RemoteStore backed by a fixed in-memory drive for the self-test. The listing always
 * has the same three items. File contents live in files_, keyed by id, so a fetch after an upload
 * or replacement returns the new bytes, and current_version derives a tag from the count of
 * replacements. Every change request appends a line to the shared operation log, which the test
 * reads afterwards. Deletes, renames and moves only log and report success, leaving files_
 * untouched.
 */
#include "src/vfs/memory_remote_store.hpp"


#include "platform/atomic_file.hpp"
#include "platform/text_file.hpp"

namespace lumen {
namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

void MemoryRemoteStore::append_log(std::string line) {
  // A broken log is the self-test's to find when it reads the log; the store goes on.
  if (auto guard = log_->lock()) (*guard)->push_back(std::move(line));
}

Listing MemoryRemoteStore::load_tree() {
  // The listed sizes, 13 and 10, match the byte counts of the contents that make_selftest_store
  // puts in files_. The second member is left empty.
  return Listing{build_node_tables({TreeEntry{"hello.txt", CloudFsNode{"f1", 13, 0, false, "v1"}},
                                    TreeEntry{"docs", CloudFsNode{"d1", 0, 0, true}},
                                    TreeEntry{"docs\\note.txt", CloudFsNode{"f2", 10, 0, false, "v1"}}}),
                 std::nullopt};
}

// As the service does: the content it holds now, whatever size the listing gave, and a file it
// does not have is no empty file.
std::expected<RemoteVersion, FetchFailure> MemoryRemoteStore::fetch_to(const CloudFsNode& node,
                                                                       const std::filesystem::path& dest) {
  const std::lock_guard files_lock(files_mutex_);
  const auto found = files_.find(node.id);
  if (found == files_.end()) return std::unexpected(FetchFailure{"not_found"});
  // The content reaches dest through an atomic write, so a failed write leaves no partial file;
  // the write error is passed back as the fetch failure.
  auto written = platform::write_file_atomic(dest, found->second);
  if (!written) return std::unexpected(FetchFailure{std::move(written.error())});
  // The size comes from the bytes held, not from the node, and the version tag is left empty.
  return RemoteVersion{false, "", found->second.size()};
}

std::expected<SentFile, std::string> MemoryRemoteStore::upload_new(std::string_view path,
                                                                   const std::filesystem::path& local) {
  // The counter lock is held for the whole call and files_mutex_ is taken inside it, in the order
  // the header sets out.
  const std::lock_guard counter_lock(counter_mutex_);
  auto bytes = platform::read_file_bytes(local);
  if (!bytes) return std::unexpected(bytes.error());
  // Ids come from the one counter shared with folders: "new1", then "dir2" after a create_folder,
  // then "new3", and so on.
  const std::string id = "new" + std::to_string(++counter_);
  const std::size_t count = bytes->size();
  {
    const std::lock_guard files_lock(files_mutex_);
    files_.insert_or_assign(id, std::move(*bytes));
  }
  append_log("upload " + std::string(path) + " (" + std::to_string(count) + " bytes) -> " + id);
  return SentFile{id};
}

// No counter lock is needed because the id stays the same; only files_ and the replacement count
// change, under files_mutex_.
std::expected<SentFile, std::string> MemoryRemoteStore::replace_content(std::string_view id, std::string_view,
                                                                        const std::filesystem::path& local) {
  auto bytes = platform::read_file_bytes(local);
  if (!bytes) return std::unexpected(bytes.error());
  const std::size_t count = bytes->size();
  {
    const std::lock_guard files_lock(files_mutex_);
    files_.insert_or_assign(std::string(id), std::move(*bytes));
    // operator[] starts an unseen id at 0, so the first replacement records 1.
    ++replacements_[std::string(id)];
  }
  append_log("replace " + std::string(id) + " (" + std::to_string(count) + " bytes)");
  return SentFile{std::string(id)};
}

std::expected<std::string, std::string> MemoryRemoteStore::create_folder(std::string_view path) {
  // A folder gets an id but no entry in files_.
  const std::lock_guard counter_lock(counter_mutex_);
  const std::string id = "dir" + std::to_string(++counter_);
  append_log("mkdir " + std::string(path) + " -> " + id);
  return id;
}

// Only logged: the id's content stays in files_, so a later fetch or current_version still finds
// it.
std::expected<void, std::string> MemoryRemoteStore::delete_remote(std::string_view id, bool is_dir) {
  append_log("delete " + std::string(id) + " dir=" + flag(is_dir));
  return {};
}

std::expected<MovedItem, std::string> MemoryRemoteStore::rename_remote(std::string_view id, std::string_view new_name,
                                                                       bool is_dir) {
  append_log("rename " + std::string(id) + " -> " + std::string(new_name) + " dir=" + flag(is_dir));
  // A default MovedItem is returned; nothing in the store changes.
  return MovedItem{};
}

std::expected<MovedItem, std::string> MemoryRemoteStore::move_remote(std::string_view id, std::string_view dest_path,
                                                                     bool is_dir) {
  append_log("move " + std::string(id) + " -> [" + std::string(dest_path) + "] dir=" + flag(is_dir));
  return MovedItem{};
}

std::expected<std::optional<RemoteVersion>, std::string> MemoryRemoteStore::current_version(std::string_view id) {
  const std::lock_guard files_lock(files_mutex_);
  const auto found = files_.find(std::string(id));
  // An id with no content, a folder's included, is reported as gone rather than as an error.
  if (found == files_.end()) return std::optional<RemoteVersion>(RemoteVersion{.gone = true});
  const auto replaced = replacements_.find(id);
  // A file replaced twice reads as version 3, which becomes the tag "v3".
  const int version = 1 + (replaced == replacements_.end() ? 0 : replaced->second);
  // Appended rather than "v" + text: GCC 12 at -O3 takes that concatenation for an overlapping copy.
  std::string tag = "v";
  tag += std::to_string(version);
  return std::optional<RemoteVersion>(RemoteVersion{false, std::move(tag), found->second.size()});
}

std::unique_ptr<MemoryRemoteStore> make_selftest_store(OperationLog log) {
  // The store takes the caller's log handle, and the caller's own copy sees every line appended.
  return std::make_unique<MemoryRemoteStore>(
      std::move(log), std::map<std::string, std::string>{{"f1", "hello, world!"}, {"f2", "note bytes"}});
}

}  // namespace lumen
