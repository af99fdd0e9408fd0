// Rename of the cloud drive: moves and renames carried to the cloud at once.
#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>

#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/file_info.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cache_in_use.hpp"
#include "src/vfs/unsent_record.hpp"
#include "src/vfs/version_check.hpp"

namespace lumen {

using namespace drivehost;

namespace {

struct RenameSource {
  std::string path;
  std::string id;
  std::uint64_t size = 0;
  bool is_dir = false;
  std::filesystem::path cache_path = {};
  std::uint64_t number = 0;
};

// What stands at the new name: it is replaced only when asked, and a folder only when empty,
// as rename(2) and Windows' replace both have it.
NTSTATUS check_target(CloudFsContext& context, const RenameSource& source, std::string_view new_path,
                      bool replace_if_exists, std::optional<CloudFsNode>& target) {
  const std::shared_lock tree(context.tree_mutex);
  const auto parent = context.tree.nodes.find(split_parent(new_path).first);
  if (parent == context.tree.nodes.end() || !parent->second.is_dir) return STATUS_OBJECT_PATH_NOT_FOUND;
  if (new_path == source.path) return STATUS_SUCCESS;
  if (source.is_dir && is_at_or_below(new_path, source.path)) return STATUS_INVALID_PARAMETER;
  const auto existing = context.tree.nodes.find(new_path);
  if (existing == context.tree.nodes.end()) return STATUS_SUCCESS;
  if (!replace_if_exists) return STATUS_OBJECT_NAME_COLLISION;
  if (is_synthetic_id(existing->second.id)) return STATUS_ACCESS_DENIED;
  if (existing->second.is_dir != source.is_dir) {
    return source.is_dir ? STATUS_NOT_A_DIRECTORY : STATUS_FILE_IS_A_DIRECTORY;
  }
  const auto children = context.tree.children.find(new_path);
  if (children != context.tree.children.end() && !children->second.empty()) return STATUS_DIRECTORY_NOT_EMPTY;
  target = existing->second;
  return STATUS_SUCCESS;
}

// What carrying a rename to the cloud did: whether anything was sent, and the item's version
// the last reply told.
struct CloudRename {
  NTSTATUS status = STATUS_SUCCESS;
  bool sent = false;
  std::optional<std::string> version;
  // A move that went through before the change of name failed and could not be undone: where
  // the item is in the cloud now.
  std::optional<std::string> stranded_at;
};

// A move first, then a change of name; a change of letter case alone is a change of name too.
CloudRename rename_in_cloud(CloudFsContext& context, const RenameSource& source, std::string_view new_path,
                            const std::optional<std::string>& new_folder_id) {
  const auto [old_parent, old_name] = split_parent(source.path);
  const auto [new_parent, new_name] = split_parent(new_path);
  CloudRename done;
  const auto note = [&done](std::expected<MovedItem, std::string> reply) {
    if (!reply) {
      done.status = STATUS_UNEXPECTED_IO_ERROR;
      return;
    }
    done.sent = true;
    done.version = std::move(reply->version);
  };
  const auto move_to = [&](const std::optional<std::string>& folder_id, std::string_view folder_path) {
    return folder_id ? context.store->move_into(source.id, *folder_id, folder_path, source.is_dir)
                     : context.store->move_remote(source.id, folder_path, source.is_dir);
  };
  const bool moves = old_parent != new_parent;
  if (moves) note(move_to(new_folder_id, new_parent));
  if (nt_success(done.status) && old_name != new_name) {
    note(context.store->rename_remote(source.id, new_name, source.is_dir));
    // Half done, the item would sit in the cloud where the drive does not show it: the move is
    // undone, or, when that fails too, the drive shows the item where the cloud has it.
    if (!nt_success(done.status) && moves && !move_to(folder_id_of(context, source.path), old_parent)) {
      done.stranded_at = joined_path(new_parent, old_name);
    }
  }
  return done;
}

// Everything below the folder at path, each node as the tree has it (its version too), at its
// path relative to the folder, starting with a "\"; a folder comes before what it holds.
// No recursion: a chain of folders may be as deep as the drive is large.
std::vector<TreeEntry> collect_below(const CloudFsTree& tree, const std::string& path) {
  std::vector<TreeEntry> below;
  std::vector<std::string> pending{path};  // folders still to list
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    const auto list = tree.children.find(folder);
    if (list == tree.children.end()) continue;
    for (const auto& [name, child] : list->second) {
      std::string child_path = folder + "\\" + name;
      const auto node = tree.nodes.find(child_path);
      below.push_back(TreeEntry{child_path.substr(path.size()),
                                node != tree.nodes.end() ? node->second
                                                         : CloudFsNode{child.id, child.size, child.mtime, child.is_dir,
                                                                       "", child.number}});
      if (child.is_dir) pending.push_back(std::move(child_path));
    }
  }
  return below;
}

// The tree lock is held. The item's node (its own, or what the open knows of it) and
// everything below it move to the new path.
void move_in_tree(CloudFsTree& tree, const RenameSource& source, std::string_view new_path) {
  const auto found = tree.nodes.find(source.path);
  const CloudFsNode node = found != tree.nodes.end() ? found->second
                                                     : CloudFsNode{source.id, source.size, 0, source.is_dir, "", source.number};
  std::vector<TreeEntry> below;
  if (source.is_dir) below = collect_below(tree, source.path);
  remove_subtree(tree, source.path);
  remove_subtree(tree, new_path);
  insert_node(tree, new_path, node);
  for (TreeEntry& entry : below) insert_node(tree, std::string(new_path) + entry.path, std::move(entry.node));
}

// The replaced file is gone from the cloud, so its cache file holds nothing anyone can reach.
// One the drive has in use goes with its item (see forget_items); another only when no one
// holds its name by then.
void remove_replaced_cache_file(CloudFsContext& context, const CloudFsNode& replaced) {
  if (replaced.is_dir || replaced.id.empty()) return;
  const std::string name = cache_file_name(replaced.id);
  if (name.empty()) return;
  if (const auto clearing = CacheNameHold::if_free(name)) ::unlink((context.cache_dir / name).c_str());
}

// The source of a rename and the item it replaces stay busy until the rename is done, so no
// send of either runs under it: a send of the source must take its new path, and one of the
// replaced item must not put it back in the cloud. Both are claimed in one step, so two
// renames of each other's items cannot wait on each other.
class ClaimedItems {
 public:
  ClaimedItems(CloudFsContext& context, std::shared_ptr<DriveItem> source, std::shared_ptr<DriveItem> target)
      : context_(context), source_(std::move(source)), target_(target == source_ ? nullptr : std::move(target)) {
    std::unique_lock files(context_.files_mutex);
    context_.files_changed.wait(files, [&] { return !source_->busy && (target_ == nullptr || !target_->busy); });
    source_->busy = true;
    if (target_) target_->busy = true;
  }
  ClaimedItems(const ClaimedItems&) = delete;
  ClaimedItems& operator=(const ClaimedItems&) = delete;
  ~ClaimedItems() {
    const std::lock_guard files(context_.files_mutex);
    release_item(context_, source_);
    if (target_) release_item(context_, target_);
  }

 private:
  CloudFsContext& context_;
  std::shared_ptr<DriveItem> source_;
  std::shared_ptr<DriveItem> target_;
};

// The cloud's version the drive's tree shows for the file: the one its listing or its last send
// told. None when the tree shows none.
std::optional<RemoteVersion> source_version(CloudFsContext& context, const RenameSource& source) {
  const std::shared_lock tree(context.tree_mutex);
  return shown_version(context.tree, source.path, source.id);
}

// The cloud's version of the content the drive holds of the file: its cache file's, when that is
// the version the tree shows. None when the drive holds no content of it.
std::optional<RemoteVersion> held_version(const RenameSource& source, const RemoteVersion& shown) {
  auto mark = read_cache_mark(source.cache_path).version;
  if (!mark || mark->version != shown.version) return std::nullopt;
  return mark;
}

bool is_file_now(const std::expected<std::optional<RemoteVersion>, std::string>& asked) {
  return asked && *asked && !(*asked)->gone;
}

// The cloud's file just before the rename, when it still is the version the tree shows: only
// then may the date the rename gives it stand for the content the drive knows. None when another
// computer changed it since, or when the cloud cannot say.
std::optional<RemoteVersion> look_before_rename(CloudFsContext& context, const RenameSource& source,
                                                const RemoteVersion& shown) {
  const auto now = context.store->current_version(source.id);
  if (!is_file_now(now) || (*now)->version != shown.version || (*now)->size != shown.size) return std::nullopt;
  return **now;
}

// The cloud's file once renamed, when nothing but renames and moves touched it since the look
// before: the newest content the cloud keeps and the size are still those the look saw.
std::optional<RemoteVersion> look_after_rename(CloudFsContext& context, const RenameSource& source,
                                               const RemoteVersion& before) {
  const auto now = context.store->current_version(source.id);
  if (!is_file_now(now) || (*now)->newest_kept != before.newest_kept || (*now)->size != before.size) {
    return std::nullopt;
  }
  return **now;
}

// The cloud's version of a file the drive just renamed or moved, for the tree. The cloud dates a
// renamed file anew, so the new date is taken only when the cloud had the version the tree shows
// just before the rename (`before`), and, where the cloud tells the contents it keeps, still had
// that content after it; otherwise none, and the tree and the held content keep the version they
// were made from, so the next write-back sees another computer's change as a change. A store
// that tells no kept contents leaves a change landing while the rename is on its way untold. A
// file the tree shows no version of takes the one the reply told, else the cloud's answer.
std::optional<RemoteVersion> version_after_rename(CloudFsContext& context, const RenameSource& source,
                                                  std::optional<std::string> replied,
                                                  const std::optional<RemoteVersion>& shown,
                                                  const std::optional<RemoteVersion>& before) {
  if (shown && !before) return std::nullopt;
  std::optional<RemoteVersion> now;
  if (before && before->newest_kept) {
    now = look_after_rename(context, source, *before);
  } else if (replied) {
    now = RemoteVersion{false, std::move(*replied), source.size};
  } else if (const auto asked = context.store->current_version(source.id); is_file_now(asked)) {
    now = **asked;
  }
  const auto held = shown ? held_version(source, *shown) : std::nullopt;
  if (now && held) mark_cache_version(source.cache_path, RemoteVersion{false, now->version, held->size});
  return now;
}

// The drive's items at or below the source follow it to `path`; so do the files an rm left in
// the cloud inside a renamed folder (see CloudFsContext::kept_in_cloud), which the cloud moved
// with the folder. A renamed file takes no entry with it: one at its old name is a file of the
// cloud's that stays there. Held: files_mutex.
void follow_to(CloudFsContext& context, const RenameSource& source, const std::string& path) {
  follow_rename(context, source.path, path);
  if (source.is_dir) move_below(context.kept_in_cloud, source.path, path);
}

// After a move that could not be finished nor undone, the item shows where the cloud has it,
// unless another item already has that path.
void show_where_the_cloud_has_it(CloudFsContext& context, const RenameSource& source, const std::string& path) {
  const std::lock_guard files(context.files_mutex);
  {
    const std::unique_lock tree(context.tree_mutex);
    if (context.tree.nodes.contains(path)) return;
    move_in_tree(context.tree, source, path);
  }
  follow_to(context, source, path);
}

// What stands in the cloud at the new name, looked at just before the rename (see
// version_check.hpp).
struct TargetLook {
  SeenItem item;
  CloudLook look;
  // The cloud's file stays, and the renamed item takes the name of its conflict copy.
  bool kept() const { return !item.is_dir && look.state != CloudState::as_seen && look.state != CloudState::gone; }
};

// The item at the new name: the tree's, or a file an rm left in the cloud under that name (see
// CloudFsContext::kept_in_cloud), which the drive never saw a version of.
std::optional<SeenItem> item_at_new_name(CloudFsContext& context, const std::optional<CloudFsNode>& target,
                                         std::string_view new_path, bool source_is_dir) {
  if (target) {
    if (target->id.empty()) return std::nullopt;
    std::optional<RemoteVersion> seen;
    if (!target->is_dir && !target->version.empty()) seen = RemoteVersion{false, target->version, target->size};
    return SeenItem{target->id, target->is_dir, std::move(seen)};
  }
  if (source_is_dir) return std::nullopt;
  const std::lock_guard files(context.files_mutex);
  const auto kept = context.kept_in_cloud.find(new_path);
  if (kept == context.kept_in_cloud.end()) return std::nullopt;
  return SeenItem{kept->second, false};
}

// A folder holding what the drive never listed is not replaced: the rename fails as not empty,
// as rmdir does. A look that fails fails the rename before anything moves.
std::expected<std::optional<TargetLook>, NTSTATUS> look_at_new_name(CloudFsContext& context,
                                                                    const std::optional<CloudFsNode>& target,
                                                                    std::string_view new_path, bool source_is_dir) {
  auto item = item_at_new_name(context, target, new_path, source_is_dir);
  if (!item) return std::nullopt;
  auto look = look_before_replacing(*context.store, *item);
  if (!look) return std::unexpected(STATUS_UNEXPECTED_IO_ERROR);
  if (item->is_dir && look->state == CloudState::changed) return std::unexpected(STATUS_DIRECTORY_NOT_EMPTY);
  return TargetLook{std::move(*item), std::move(*look)};
}

// A rename over a file the cloud holds in a version the drive did not see ends as a save over
// it does (see send_content): the cloud's file keeps its name and the renamed file lands beside
// it as its conflict copy. The program's rename succeeded all the same: its old name is gone,
// and the new name shows the cloud's file, whose next open fetches the other computer's content,
// exactly what a program that wrote over the changed file in place would find there.
// The tree lock is held.
void show_kept_target(CloudFsTree& tree, const TargetLook& target, std::string_view new_path) {
  if (target.look.now) {
    show_cloud_version(tree, new_path, target.item.id, *target.look.now);
  } else if (!tree.nodes.contains(new_path)) {
    insert_node(tree, new_path, CloudFsNode{target.item.id, 0, 0, false});
  }
}

}  // namespace

NTSTATUS cloud_rename(FileSystem* fs, FileContext file_context, std::u16string_view, std::u16string_view new_name,
                      bool replace_if_exists) {
  CloudFsContext& context = cloud_context(fs);
  CloudFsHandle& handle = cloud_handle(file_context);
  const std::lock_guard own(handle.mutex);
  const std::string new_path = fsp_name_to_path(new_name);
  std::shared_ptr<DriveItem> replaced;
  {
    const std::lock_guard files(context.files_mutex);
    replaced = item_at(context, new_path);
  }
  const ClaimedItems claimed(context, handle.item, replaced);
  RenameSource source;
  {
    const std::lock_guard files(context.files_mutex);
    const DriveItem& item = *handle.item;
    source = RenameSource{item.path, item.id, handle.size, handle.is_dir, item.cache_path, item.number};
  }
  if (source.path.empty() || new_path.empty() || is_synthetic_id(source.id)) return STATUS_ACCESS_DENIED;
  if (const NTSTATUS status = cloud_name_status(split_parent(new_path).second); !nt_success(status)) return status;
  std::optional<CloudFsNode> target;
  if (const NTSTATUS status = check_target(context, source, new_path, replace_if_exists, target); !nt_success(status)) {
    return status;
  }
  // A new file whose send may have reached the cloud is renamed there too, when it did.
  if (source.id.empty() && !source.is_dir) {
    std::unique_lock files(context.files_mutex);
    if (const NTSTATUS status = settle_earlier_send(context, files, handle.item); !nt_success(status)) return status;
    source.id = handle.item->id;
    source.cache_path = handle.item->cache_path;
  }
  std::optional<RemoteVersion> shown;
  std::optional<RemoteVersion> before;
  if (!source.is_dir && !source.id.empty()) shown = source_version(context, source);
  if (shown) before = look_before_rename(context, source, *shown);
  // What the rename replaces is looked at last, just before the rename's own request: the item
  // replaced is deleted only when the cloud still has it as the drive saw it.
  const auto replacing = look_at_new_name(context, target, new_path, source.is_dir);
  if (!replacing) return replacing.error();
  const bool keeps_target = *replacing && (*replacing)->kept();
  const std::string landing = keeps_target ? conflict_copy_path(context, new_path) : new_path;
  // A file the cloud has not seen yet is renamed here only; its upload takes the new path.
  CloudRename in_cloud;
  if (!source.id.empty()) {
    in_cloud = rename_in_cloud(context, source, landing, folder_id_of(context, landing));
    if (!nt_success(in_cloud.status)) {
      if (in_cloud.stranded_at) show_where_the_cloud_has_it(context, source, *in_cloud.stranded_at);
      return in_cloud.status;
    }
  }
  // The cloud dates a renamed or moved file anew, though its content stays what it was; what
  // sent nothing keeps its version.
  std::optional<RemoteVersion> renamed_version;
  if (!source.is_dir && in_cloud.sent) {
    renamed_version = version_after_rename(context, source, std::move(in_cloud.version), shown, before);
  }
  // Replacing deletes the old item in the cloud only now that the rename went through, so a
  // failed rename never costs the item it would have replaced.
  bool target_deleted = true;
  if (*replacing && !keeps_target) {
    target_deleted = remove_looked_at(*context.store, (*replacing)->item, (*replacing)->look).has_value();
  }

  const std::lock_guard files(context.files_mutex);
  context.kept_in_cloud.erase(new_path);
  if (target && !keeps_target) {
    forget_items(context, new_path);
    if (target_deleted) remove_replaced_cache_file(context, *target);
  }
  follow_to(context, source, landing);
  {
    // The tree as it is now, with whatever other requests changed while the cloud renamed:
    // a listing fetched meanwhile would bring back their deletions and lose their uploads.
    const std::unique_lock tree(context.tree_mutex);
    move_in_tree(context.tree, source, landing);
    if (renamed_version) set_node_version(context.tree, landing, source.id, renamed_version->version);
    if (keeps_target) show_kept_target(context.tree, **replacing, new_path);
  }
  // Unsent changes the record lists that moved, or went with the replaced file, are recorded as
  // they are now; the marks of the others followed them in follow_rename.
  if (context.unsent_recorded) (void)save_unsent_record(context);
  return target_deleted ? STATUS_SUCCESS : STATUS_UNEXPECTED_IO_ERROR;
}

}  // namespace lumen
