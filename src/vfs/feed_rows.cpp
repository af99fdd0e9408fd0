#include "src/vfs/feed_rows.hpp"

#include <algorithm>
#include <unordered_set>

namespace lumen {
namespace {

// Beyond this many folders a walk keeps a set of the ids it has met; below it a cycle is no
// risk to the cost and a set per row would be most of the fold's time.
constexpr std::size_t WALK_WITHOUT_SET = 64;

// Names from the item up to its top-level folder.
std::vector<std::string_view> names_upwards(const FolderMap& folders, const std::optional<std::string>& parent_id,
                                            std::string_view name, bool keep_seen) {
  std::vector<std::string_view> parts{name};
  if (!parent_id) return parts;
  std::unordered_set<std::string_view> seen;
  for (const std::string* current = &*parent_id;;) {
    // Without the set, a walk longer than the bound may be going round a cycle: start again with it.
    if (!keep_seen && parts.size() > WALK_WITHOUT_SET) return names_upwards(folders, parent_id, name, true);
    if (keep_seen && !seen.insert(*current).second) break;
    const auto folder = folders.find(*current);
    if (folder == folders.end()) break;
    parts.push_back(folder->second.name);
    if (!folder->second.parent_id) break;
    current = &*folder->second.parent_id;
  }
  return parts;
}

std::string joined_downwards(const std::vector<std::string_view>& parts) {
  std::string path;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!path.empty() || part != parts.rbegin()) path += '\\';
    path += *part;
  }
  return path;
}

bool holds_separator(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

FolderMap folder_map(const std::vector<DriveChange>& changes) {
  FolderMap folders;
  for (const DriveChange& change : changes) {
    if (change.type == "folder") folders.insert_or_assign(change.id, FolderInfo{change.name, change.parentId});
  }
  return folders;
}

}  // namespace

std::string path_from_parents(const FolderMap& folders, const std::optional<std::string>& parent_id,
                              std::string_view name) {
  return joined_downwards(names_upwards(folders, parent_id, name, false));
}

std::optional<TreeEntry> tree_entry_from_change(const DriveChange& change, const FolderMap& folders) {
  const auto parts = names_upwards(folders, change.parentId, change.name, false);
  if (std::any_of(parts.begin(), parts.end(), holds_separator)) return std::nullopt;
  return TreeEntry{joined_downwards(parts),
                   CloudFsNode{change.id, change.size.value_or(0), 0, change.type == "folder"}};
}

std::vector<DriveChange> fold_changes_by_id(std::vector<DriveChange> history) {
  std::vector<bool> kept(history.size(), false);
  {
    // Views into history: nothing is moved out of it while the map lives.
    std::unordered_map<std::string_view, std::size_t> last;
    last.reserve(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) last.insert_or_assign(history[i].id, i);
    for (const auto& [id, index] : last) kept[index] = history[index].op == "upsert";
  }
  // Compacted in place: a second vector of a whole feed costs more in page faults than the fold.
  std::size_t live = 0;
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (!kept[i]) continue;
    if (live != i) history[live] = std::move(history[i]);
    ++live;
  }
  history.erase(history.begin() + static_cast<std::ptrdiff_t>(live), history.end());
  return history;
}

std::vector<TreeEntry> listing_rows(std::vector<DriveChange> history) {
  const std::vector<DriveChange> live = fold_changes_by_id(std::move(history));
  const FolderMap folders = folder_map(live);
  std::vector<TreeEntry> rows;
  rows.reserve(live.size());
  for (const DriveChange& change : live) {
    if (auto row = tree_entry_from_change(change, folders)) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace lumen
