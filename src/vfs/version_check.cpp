/*
 * Decides from one question to the remote store whether a cloud item still matches what the drive
 * saw, and only then deletes or replaces it. look_before_replacing builds a CloudLook: emptiness
 * for folders, version and size for files. remove_looked_at and replace_looked_at act only on that
 * look, so callers take it just before acting. shown_version reads the seen version from the tree,
 * and show_cloud_version writes the cloud's version back into it, both under the caller's tree
 * lock.
 */
#include "src/vfs/version_check.hpp"

#include "src/vfs/cloud_names.hpp"

namespace lumen {

namespace {

// A folder the drive deletes or replaces shows empty in its tree: anything the cloud holds in it
// came from elsewhere since the listing.
std::expected<CloudLook, std::string> look_at_folder(RemoteStore& store, std::string_view id) {
  const auto empty = store.folder_is_empty(id);
  if (!empty) return std::unexpected(empty.error());
  return CloudLook{*empty ? CloudState::as_seen : CloudState::changed};
}

CloudState compared(const RemoteVersion& now, const std::optional<RemoteVersion>& seen) {
  if (now.gone) return CloudState::gone;
  if (!seen) return CloudState::unknown;
  // Both must match: the same version with size 10 against 12 counts as changed.
  return now.version == seen->version && now.size == seen->size ? CloudState::as_seen : CloudState::changed;
}

}  // namespace

std::expected<CloudLook, std::string> look_before_replacing(RemoteStore& store, const SeenItem& item) {
  if (item.is_dir) return look_at_folder(store, item.id);
  const auto now = store.current_version(item.id);
  if (!now) return std::unexpected(now.error());
  // The store told no version at all, so now stays empty, which may_replace accepts.
  if (!*now) return CloudLook{CloudState::unknown};
  return CloudLook{compared(**now, item.seen), (*now)->gone ? std::nullopt : *now};
}

std::optional<RemoteVersion> shown_version(const CloudFsTree& tree, std::string_view path, std::string_view id) {
  const auto node = tree.nodes.find(path);
  // A node now holding another id, or with no version, yields none, which compared turns into
  // unknown.
  if (node == tree.nodes.end() || node->second.id != id || node->second.version.empty()) return std::nullopt;
  return RemoteVersion{false, node->second.version, node->second.size};
}

void show_cloud_version(CloudFsTree& tree, std::string_view path, const std::string& id, const RemoteVersion& now,
                        std::uint64_t number) {
  // A version string that does not parse as an ISO 8601 time gives time 0.
  const std::uint64_t cloud_time = filetime_from_iso8601(now.version).value_or(0);
  insert_node(tree, path, CloudFsNode{id, now.size, cloud_time, false, now.version, number});
}

std::expected<Removal, std::string> remove_looked_at(RemoteStore& store, const SeenItem& item, const CloudLook& look) {
  if (look.state == CloudState::gone) return Removal::already_gone;
  if (look.state != CloudState::as_seen) return Removal::kept;
  const auto deleted = store.delete_remote(item.id, item.is_dir);
  if (!deleted) return std::unexpected(deleted.error());
  return Removal::removed;
}

bool may_replace(const CloudLook& look) {
  // Unknown with now set means the drive saw no version to compare, so it is refused.
  return look.state == CloudState::as_seen || (look.state == CloudState::unknown && !look.now);
}

std::expected<SentFile, std::string> replace_looked_at(RemoteStore& store, const SeenItem& item, const CloudLook& look,
                                                       std::string_view name, const std::filesystem::path& local) {
  if (!may_replace(look)) return std::unexpected(std::string("changed in the cloud"));
  return store.replace_content(item.id, name, local);
}

}  // namespace lumen
