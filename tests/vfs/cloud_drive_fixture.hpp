// The cloud drive's callbacks driven directly, without FUSE, over a store that records every
// call and fails the ones a test asks it to.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/drivehost/directory_buffer.hpp"
#include "src/drivehost/names.hpp"
#include "src/vfs/cloud_fs.hpp"
#include "support/host_env.hpp"

namespace lumen::testing {

class FaultyStore final : public RemoteStore {
 public:
  std::mutex mutex;  // the drive may call from several threads

  std::vector<std::string> calls;
  std::map<std::string, std::string> contents;  // id -> bytes
  std::vector<TreeEntry> rows;                  // the remote listing
  // Calls that fail: "fetch", "upload", "replace", "mkdir", "delete", "rename", "move", "list",
  // "version", "children", "find".
  std::set<std::string> failing;
  int fetch_errno = 0;  // the local errno a failing fetch tells
  std::string failure = "offline";  // what a failing call answers
  // Folders that hold items in the cloud the listing does not show (put there from elsewhere).
  std::set<std::string> folders_with_items;
  // Files the cloud has that the listing does not show, by (folder id, name), and the lookups
  // the drive made ("<folder id>/<name>").
  using FolderAndName = std::pair<std::string, std::string>;
  std::map<FolderAndName, CloudFile> files_in_folders;
  std::vector<std::string> finds;
  // The next upload or replacement reaches the cloud, and its reply is lost.
  bool lose_next_reply = false;
  // The cloud's version of each file: a send makes a new one. Empty: the store tells none.
  std::map<std::string, RemoteVersion> versions;
  // Each send's reply names the version it made (else the drive must ask for it).
  bool versions_in_replies = false;
  // Runs as a send begins, before the content is read: another open's write landing then.
  std::function<void()> as_send_begins;
  // Runs in a send once the content's length is taken, before its bytes are: a write or a cut
  // landing then changes the length under the send, which then fails as the service's transfer
  // does (its object went up but is never confirmed) and leaves the cloud as it was.
  std::function<void()> while_sent;
  // Runs as any call begins, before the store's lock is taken and before `calls` records it,
  // with the call's text as `calls` has it: what the drive does on other threads while that
  // call is under way, done on the caller's own thread (it may call the drive again).
  std::function<void(const std::string& call)> on_call;
  std::string account_name;

  // A new content of the file, as a send or another computer makes it. Where the store tells
  // the newest content it keeps (`newest_kept` set), the content replaced becomes that.
  void store_version(const std::string& id, std::string version, std::uint64_t size) {
    RemoteVersion& now = versions[id];
    if (now.newest_kept) now.newest_kept = now.version;
    now.gone = false;
    now.version = std::move(version);
    now.size = size;
  }

  Listing load_tree() override {
    const auto lock = begin("list");
    if (failing.contains("list")) return Listing{build_node_tables({}), "offline"};
    return Listing{build_node_tables(rows), std::nullopt};
  }
  // The content as it is now, with its version where the store tells versions.
  std::expected<RemoteVersion, FetchFailure> fetch_to(const CloudFsNode& node,
                                                      const std::filesystem::path& dest) override {
    const auto lock = begin("fetch " + node.id);
    if (failing.contains("fetch")) return std::unexpected(FetchFailure{"failed", fetch_errno});
    write_file(dest, contents[node.id]);
    const auto version = versions.find(node.id);
    return RemoteVersion{false, version == versions.end() ? std::string() : version->second.version,
                         contents[node.id].size()};
  }
  std::expected<SentFile, std::string> upload_new(std::string_view path, const std::filesystem::path& local) override {
    const auto lock = begin("upload " + std::string(path));
    if (failing.contains("upload")) return std::unexpected(failure);
    const std::string id = "new" + std::to_string(++ids_);
    if (as_send_begins) as_send_begins();
    if (!length_held(local)) return std::unexpected(std::string("io"));
    contents[id] = read_file(local);
    if (!versions.empty()) versions[id] = RemoteVersion{false, "v-" + id, contents[id].size()};
    last_upload = id;
    // The cloud took it, but the drive never hears so.
    if (lose_next_reply) return std::unexpected(std::string(std::exchange(lose_next_reply, false) ? "no reply" : ""));
    return sent(id);
  }
  // The folder ids the drive sent new files and moves into, in order.
  std::vector<std::string> into;
  std::expected<SentFile, std::string> upload_into(std::string_view folder_id, std::string_view path,
                                                   const std::filesystem::path& local) override {
    note_into(folder_id);
    auto uploaded = upload_new(path, local);
    if (!last_upload.empty()) {
      const std::lock_guard lock(mutex);
      const std::string id = std::exchange(last_upload, std::string());
      files_in_folders[{std::string(folder_id), std::string(split_parent(path).second)}] =
          CloudFile{id, RemoteVersion{false, "v-" + id, contents[id].size()}};
    }
    return uploaded;
  }
  std::expected<MovedItem, std::string> move_into(std::string_view id, std::string_view folder_id,
                                                  std::string_view dest_path, bool is_dir) override {
    note_into(folder_id);
    auto moved = move_remote(id, dest_path, is_dir);
    if (moved) {
      const std::lock_guard lock(mutex);
      refile(id, [&](const FolderAndName& was) { return FolderAndName{std::string(folder_id), was.second}; });
    }
    return moved;
  }
  std::expected<SentFile, std::string> replace_content(std::string_view id, std::string_view name,
                                                       const std::filesystem::path& local) override {
    const auto lock = begin("replace " + std::string(id) + " " + std::string(name));
    if (failing.contains("replace")) return std::unexpected(failure);
    if (as_send_begins) as_send_begins();
    if (!length_held(local)) return std::unexpected(std::string("io"));
    contents[std::string(id)] = read_file(local);
    if (!versions.empty()) store_version(std::string(id), "v-r" + std::to_string(++replaced_), contents[std::string(id)].size());
    if (std::exchange(lose_next_reply, false)) return std::unexpected(std::string("no reply"));
    return sent(std::string(id));
  }
  std::expected<std::string, std::string> create_folder(std::string_view path) override {
    const auto lock = begin("mkdir " + std::string(path));
    if (failing.contains("mkdir")) return std::unexpected(failure);
    return "dir" + std::to_string(++ids_);
  }
  std::expected<void, std::string> delete_remote(std::string_view id, bool) override {
    const auto lock = begin("delete " + std::string(id));
    if (failing.contains("delete")) return std::unexpected(failure);
    std::erase_if(files_in_folders, [&](const auto& entry) { return entry.second.id == id; });
    return {};
  }
  std::expected<MovedItem, std::string> rename_remote(std::string_view id, std::string_view new_name, bool) override {
    const auto lock = begin("rename " + std::string(id) + " " + std::string(new_name));
    if (failing.contains("rename")) return std::unexpected(failure);
    refile(id, [&](const FolderAndName& was) { return FolderAndName{was.first, std::string(new_name)}; });
    return date_anew(id);
  }
  std::expected<MovedItem, std::string> move_remote(std::string_view id, std::string_view dest_path, bool) override {
    const auto lock = begin("move " + std::string(id) + " [" + std::string(dest_path) + "]");
    if (failing.contains("move")) return std::unexpected(failure);
    return date_anew(id);
  }
  std::expected<std::optional<RemoteVersion>, std::string> current_version(std::string_view id) override {
    const auto lock = enter("version " + std::string(id));
    if (versions.empty()) return std::optional<RemoteVersion>();
    calls.push_back("version " + std::string(id));
    if (failing.contains("version")) return std::unexpected(failure);
    const auto found = versions.find(std::string(id));
    return found == versions.end() ? RemoteVersion{.gone = true} : found->second;
  }
  std::expected<std::optional<CloudFile>, std::string> file_in_folder(std::string_view folder_id,
                                                                      std::string_view name) override {
    // Kept apart from `calls`: a new file's first send makes one, which most tests do not follow.
    auto lock = enter("find");
    finds.push_back(std::string(folder_id) + "/" + std::string(name));
    if (failing.contains("find")) return std::unexpected(failure);
    const auto found = files_in_folders.find({std::string(folder_id), std::string(name)});
    if (found == files_in_folders.end()) return std::optional<CloudFile>();
    return found->second;
  }
  std::expected<bool, std::string> folder_is_empty(std::string_view id) override {
    const auto lock = begin("children " + std::string(id));
    if (failing.contains("children")) return std::unexpected(failure);
    return !folders_with_items.contains(std::string(id));
  }
  std::expected<std::string, std::string> account() override { return account_name; }

 private:
  std::string last_upload;  // the id upload_new just made, for upload_into to place
  bool length_held(const std::filesystem::path& local) {
    if (!while_sent) return true;
    std::error_code error;
    const auto length = std::filesystem::file_size(local, error);
    while_sent();
    return std::filesystem::file_size(local, error) == length;
  }
  void note_into(std::string_view folder_id) {
    const std::lock_guard lock(mutex);
    into.emplace_back(folder_id);
  }
  // A file the cloud now holds under another name or in another folder, found there as the
  // service would find it. The caller holds the mutex.
  template <class To>
  void refile(std::string_view id, To to) {
    for (auto at = files_in_folders.begin(); at != files_in_folders.end(); ++at) {
      if (at->second.id != id) continue;
      const CloudFile file = at->second;
      const FolderAndName moved = to(at->first);
      files_in_folders.erase(at);
      files_in_folders[moved] = file;
      return;
    }
  }
  std::unique_lock<std::mutex> enter(const std::string& call) {
    if (on_call) on_call(call);
    return std::unique_lock(mutex);
  }
  // Every recorded call starts here and holds the returned lock to its end.
  std::unique_lock<std::mutex> begin(std::string call) {
    auto lock = enter(call);
    calls.push_back(std::move(call));
    return lock;
  }
  SentFile sent(const std::string& id) {
    const auto version = versions.find(id);
    if (!versions_in_replies || version == versions.end()) return SentFile{id};
    return SentFile{id, version->second};
  }
  // The service dates an item anew when it is renamed or moved.
  MovedItem date_anew(std::string_view id) {
    const auto found = versions.find(std::string(id));
    if (found == versions.end()) return {};
    found->second.version = "v-m" + std::to_string(++replaced_);
    return versions_in_replies ? MovedItem{found->second.version} : MovedItem{};
  }

  int ids_ = 0;
  int replaced_ = 0;
};

// A drive over hello.txt (f1, 13 bytes), docs\note.txt (f2, 10 bytes) and an empty folder.
class CloudDriveTest : public ::testing::Test {
 protected:
  using FileContext = drivehost::FileContext;
  using NTSTATUS = drivehost::NTSTATUS;

  CloudDriveTest() {
    auto owned = std::make_unique<FaultyStore>();
    store = owned.get();
    store->contents = {{"f1", "hello, world!"}, {"f2", "note bytes"}};
    store->rows = {{"hello.txt", {"f1", 13, 0, false}},
                   {"docs", {"d1", 0, 0, true}},
                   {"docs\\note.txt", {"f2", 10, 0, false}},
                   {"empty", {"d2", 0, 0, true}}};
    context.cache_dir = dir.path();
    context.security_descriptor = {.owner = 1000, .group = 1000, .mode = 0700};
    context.tree = build_node_tables(store->rows);
    context.store = std::move(owned);
    fs.interface = cloud_fs_interface();
    fs.UserContext = &context;
  }
  ~CloudDriveTest() override {
    for (FileContext handle : std::set<FileContext>(open_.begin(), open_.end())) close(handle);
  }

  static std::u16string name_of(const std::string& path) { return *drivehost::utf16_from_utf8("\\" + path); }
  const drivehost::FileSystemInterface& cb() const { return fs.interface; }

  NTSTATUS open_status(const std::string& path, FileContext* handle) {
    drivehost::FileInfo info;
    const NTSTATUS status = cb().Open(&fs, name_of(path), 0, 0, handle, &info);
    if (drivehost::nt_success(status)) open_.insert(*handle);
    return status;
  }
  FileContext open(const std::string& path) {
    FileContext handle = nullptr;
    EXPECT_EQ(open_status(path, &handle), drivehost::STATUS_SUCCESS) << path;
    return handle;
  }
  NTSTATUS create_status(const std::string& path, bool folder, FileContext* handle) {
    drivehost::FileInfo info;
    const NTSTATUS status = cb().CreateEx(&fs, name_of(path), folder ? drivehost::FILE_DIRECTORY_FILE : 0, 0, 0,
                                          nullptr, 0, handle, &info);
    if (drivehost::nt_success(status)) open_.insert(*handle);
    return status;
  }
  FileContext create(const std::string& path, bool folder = false) {
    FileContext handle = nullptr;
    EXPECT_EQ(create_status(path, folder, &handle), drivehost::STATUS_SUCCESS) << path;
    return handle;
  }
  NTSTATUS write(FileContext handle, std::uint64_t offset, const std::string& bytes, bool to_end = false) {
    std::uint32_t done = 0;
    drivehost::FileInfo info;
    return cb().Write(&fs, handle, bytes.data(), offset, static_cast<std::uint32_t>(bytes.size()), to_end, false,
                      &done, &info);
  }
  std::string read(FileContext handle, std::uint64_t offset = 0, std::uint32_t length = 4096) {
    std::string bytes(length, '\0');
    std::uint32_t done = 0;
    const NTSTATUS status = cb().Read(&fs, handle, bytes.data(), offset, length, &done);
    if (!drivehost::nt_success(status)) return "<status " + std::to_string(status) + ">";
    bytes.resize(done);
    return bytes;
  }
  std::uint64_t size_of(FileContext handle) {
    drivehost::FileInfo info;
    cb().GetFileInfo(&fs, handle, &info);
    return info.FileSize;
  }
  NTSTATUS cleanup(FileContext handle, std::uint32_t flags = 0) { return cb().Cleanup(&fs, handle, u"", flags); }
  void close(FileContext handle) {
    open_.erase(handle);
    cb().Close(&fs, handle);
  }
  // Cleanup and Close, as close(2) of the last descriptor does.
  NTSTATUS finish(FileContext handle) {
    const NTSTATUS status = cleanup(handle);
    close(handle);
    return status;
  }
  NTSTATUS remove(const std::string& path) {
    FileContext handle = open(path);
    NTSTATUS status = cb().SetDelete(&fs, handle, u"", true);
    if (drivehost::nt_success(status)) status = cleanup(handle, drivehost::FspCleanupDelete);
    close(handle);
    return status;
  }
  NTSTATUS rename(const std::string& from, const std::string& to, bool replace = true) {
    FileContext handle = open(from);
    NTSTATUS status = cb().Rename(&fs, handle, name_of(from), name_of(to), replace);
    cleanup(handle);
    close(handle);
    return status;
  }
  // The listing of one open, paged through with the given buffer size.
  std::vector<std::string> listing(FileContext handle, std::uint32_t page = 64 * 1024) {
    std::vector<std::string> names;
    std::optional<std::u16string> marker;
    std::vector<unsigned char> buffer(page);
    while (true) {
      std::uint32_t done = 0;
      if (cb().ReadDirectory(&fs, handle, std::nullopt, marker, buffer.data(), page, &done) != 0 || done == 0) {
        return names;
      }
      drivehost::for_each_dir_info(buffer.data(), done, [&](const drivehost::FileInfo&, std::u16string_view name) {
        names.push_back(*drivehost::utf8_from_utf16(name));
        marker = std::u16string(name);
      });
    }
  }
  std::vector<std::string> listing_of(const std::string& path) {
    FileContext handle = open(path);
    auto names = listing(handle);
    close(handle);
    return names;
  }
  std::optional<CloudFsNode> node(const std::string& key) {
    const auto found = context.tree.nodes.find(key);
    return found == context.tree.nodes.end() ? std::nullopt : std::optional(found->second);
  }
  CloudFsHandle& handle_of(FileContext handle) { return *static_cast<CloudFsHandle*>(handle); }
  // The store tells each file's version, and the tree shows each file in the version the cloud
  // has: a deletion or a rename over a file then finds it as the drive saw it. Files sent from
  // now on get a version too.
  void tell_versions() {
    std::vector<std::pair<std::string, CloudFsNode>> files;
    for (const auto& [path, node] : context.tree.nodes) {
      if (!node.is_dir && !node.id.empty()) files.emplace_back(path, node);
    }
    for (auto& [path, node] : files) {
      store->versions[node.id] = RemoteVersion{false, "v1", node.size};
      node.version = "v1";
      insert_node(context.tree, path, node);
    }
  }
  std::vector<std::string> calls_but_lists() {
    std::vector<std::string> out;
    for (const auto& call : store->calls) {
      if (call != "list") out.push_back(call);
    }
    return out;
  }

  TempDir dir;
  FaultyStore* store = nullptr;
  CloudFsContext context;
  drivehost::FileSystem fs;

 private:
  std::multiset<FileContext> open_;
};

}  // namespace lumen::testing
