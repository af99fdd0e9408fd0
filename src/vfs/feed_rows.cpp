#include "src/vfs/feed_rows.hpp"

#include <algorithm>
#include <unordered_set>

#include "src/vfs/cloud_names.hpp"
#include "src/vfs/position_index.hpp"

namespace lumen {
namespace {

// Beyond this many folders a walk keeps a set of the ids it has met; below it a cycle is no
// risk to the cost and a set per row would be most of the fold's time.
constexpr std::size_t WALK_WITHOUT_SET = 64;

// Whether a row this many names deep, its path this long, may be in the tree.
bool row_fits(std::size_t depth, std::size_t path_bytes) {
  return depth <= kMaxRowDepth && path_bytes <= kMaxRowPathBytes;
}

// Names from the item up to its top-level folder; none as soon as they are too many or too long
// for a row, so that no walk goes further than a row can reach.
std::optional<std::vector<std::string_view>> names_upwards(const FolderMap& folders,
                                                           const std::optional<std::string>& parent_id,
                                                           std::string_view name, bool keep_seen) {
  std::vector<std::string_view> parts{name};
  std::size_t path_bytes = name.size();
  if (!parent_id) return parts;
  std::unordered_set<std::string_view> seen;
  for (const std::string* current = &*parent_id;;) {
    // Without the set, a walk longer than the bound may be going round a cycle: start again with it.
    if (!keep_seen && parts.size() > WALK_WITHOUT_SET) return names_upwards(folders, parent_id, name, true);
    if (keep_seen && !seen.insert(*current).second) break;
    const auto folder = folders.find(*current);
    if (folder == folders.end()) break;
    parts.push_back(folder->second.name);
    path_bytes += 1 + folder->second.name.size();
    if (!row_fits(parts.size(), path_bytes)) return std::nullopt;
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

// A name that cannot be one entry of its folder (a separator, a control character, empty, too
// long) makes no row, and a folder of such a name takes its items with it: they would land on
// another path.
bool is_unusable(std::string_view name) { return !is_listable_cloud_name(name); }

// The node of a change; the service's date of the change is its time and its version.
CloudFsNode node_of(const DriveChange& change, std::string id) {
  const bool is_dir = change.type == "folder";
  CloudFsNode node{std::move(id), change.size.value_or(0), 0, is_dir};
  if (change.updatedAt) {
    node.mtime = filetime_from_iso8601(*change.updatedAt).value_or(0);
    if (!is_dir) node.version = *change.updatedAt;
  }
  return node;
}

FolderMap folder_map(const std::vector<DriveChange>& changes) {
  FolderMap folders;
  for (const DriveChange& change : changes) {
    if (change.type == "folder") folders.insert_or_assign(change.id, FolderInfo{change.name, change.parentId});
  }
  return folders;
}

}  // namespace

std::optional<std::string> path_from_parents(const FolderMap& folders, const std::optional<std::string>& parent_id,
                                             std::string_view name) {
  const auto parts = names_upwards(folders, parent_id, name, false);
  if (!parts) return std::nullopt;
  return joined_downwards(*parts);
}

std::optional<TreeEntry> tree_entry_from_change(const DriveChange& change, const FolderMap& folders) {
  const auto parts = names_upwards(folders, change.parentId, change.name, false);
  if (!parts || std::any_of(parts->begin(), parts->end(), is_unusable)) return std::nullopt;
  return TreeEntry{joined_downwards(*parts), node_of(change, change.id)};
}

std::vector<DriveChange> fold_changes_by_id(std::vector<DriveChange> history) {
  // Each entry is first taken as its id's last; a later entry of the id takes that over.
  std::vector<bool> replaced(history.size(), false);
  {
    PositionIndex last;
    const auto id_at = [&](std::uint32_t at) -> std::string_view { return history[at].id; };
    last.insert_run(0, static_cast<std::uint32_t>(history.size()), id_at,
                    [&](std::uint32_t earlier) { replaced[earlier] = true; });
  }
  // Compacted in place: a second vector of a whole feed costs more in page faults than the fold.
  std::size_t live = 0;
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (replaced[i] || history[i].op != "upsert") continue;
    if (live != i) history[live] = std::move(history[i]);
    ++live;
  }
  history.erase(history.begin() + static_cast<std::ptrdiff_t>(live), history.end());
  return history;
}

namespace {

// The path of each listed folder, worked out once per folder instead of once for every row
// below it, so a deep tree costs the same per row as a flat one. A folder whose walk up meets
// a cycle gets no path here: its rows take the walk itself, which stops where the cycle closes
// as seen from that row.
class FolderPaths {
 public:
  enum class State { unknown, walking, resolved, cyclic };
  struct Folder {
    const DriveChange* change = nullptr;
    State state = State::unknown;
    // Its path can be a row's: every name on it can be a folder entry, and it is within the
    // depth and length bounds. Only such a folder's path is built, and only its items have one.
    bool usable = true;
    std::size_t depth = 0;  // names on its path, when resolved and usable
    std::string path;       // when resolved and usable
  };

  // Whether an item of this name in the folder can be a row.
  static bool can_hold(const Folder& folder, std::string_view name) {
    return folder.usable && row_fits(folder.depth + 1, folder.path.size() + 1 + name.size());
  }
  static std::string path_in(const Folder& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.path.size() + 1 + name.size());
    path.append(folder.path).append(1, '\\').append(name);
    return path;
  }

  explicit FolderPaths(const std::vector<DriveChange>& live) {
    for (const DriveChange& change : live) {
      if (change.type == "folder") folders_.push_back(Folder{&change, State::unknown, true, 0, {}});
    }
    // A later folder of an id would replace an earlier one; the fold leaves one of each.
    by_id_.insert_run(0, static_cast<std::uint32_t>(folders_.size()), id_at(), [](std::uint32_t) {});
  }

  // The listed folder parent_id names, worked out; none when it is not a listed folder (its
  // rows sit at the root). Rows mostly follow their folder, so the last answer is kept.
  const Folder* parent(const std::optional<std::string>& parent_id) {
    if (!parent_id) return nullptr;
    if (last_ == nullptr || *parent_id != last_->change->id) {
      Folder* folder = listed(parent_id);
      if (folder == nullptr) return nullptr;
      last_ = &resolved(*folder);
    }
    return last_;
  }

 private:
  Folder* listed(const std::optional<std::string>& id) {
    if (!id) return nullptr;
    const std::uint32_t found = by_id_.find(*id, id_at());
    return found == PositionIndex::npos ? nullptr : &folders_[found];
  }

  struct IdAt {
    const std::vector<Folder>* folders;
    std::string_view operator()(std::uint32_t at) const { return (*folders)[at].change->id; }
  };
  IdAt id_at() const { return IdAt{&folders_}; }

  // Walks up to the first folder already known (or the top, or a cycle), then fills in the
  // folders met on the way from the top down. No recursion: a chain may be 100,000 deep.
  Folder& resolved(Folder& start) {
    chain_.clear();
    Folder* above = &start;
    while (above != nullptr && above->state == State::unknown) {
      above->state = State::walking;
      chain_.push_back(above);
      above = listed(above->change->parentId);
    }
    const bool cycle = above != nullptr && (above->state == State::walking || above->state == State::cyclic);
    for (auto folder = chain_.rbegin(); folder != chain_.rend(); ++folder) {
      Folder& here = **folder;
      if (cycle) {
        here.state = State::cyclic;
        continue;
      }
      const std::string& name = here.change->name;
      here.usable = !is_unusable(name) && (above == nullptr || can_hold(*above, name));
      if (here.usable) {
        here.depth = above == nullptr ? 1 : above->depth + 1;
        here.path = above == nullptr ? name : path_in(*above, name);
      }
      here.state = State::resolved;
      above = &here;
    }
    return start;
  }

  // In feed order, found by id through the index: a compact table, as a deep drive's folders
  // are looked up at random.
  std::vector<Folder> folders_;
  PositionIndex by_id_;
  const Folder* last_ = nullptr;
  std::vector<Folder*> chain_;  // resolved()'s, kept so that each walk does not allocate
};

}  // namespace

std::vector<TreeEntry> listing_rows(std::vector<DriveChange> history) {
  std::vector<DriveChange> live = fold_changes_by_id(std::move(history));
  FolderPaths paths(live);
  std::optional<FolderMap> walk_folders;  // made only if a cycle needs the walk
  std::vector<TreeEntry> rows;
  rows.reserve(live.size());
  for (DriveChange& change : live) {
    if (is_unusable(change.name)) continue;
    std::string path;
    const FolderPaths::Folder* parent = paths.parent(change.parentId);
    if (parent == nullptr) {
      path = change.name;
    } else if (parent->state != FolderPaths::State::resolved) {
      if (!walk_folders) walk_folders = folder_map(live);
      if (auto row = tree_entry_from_change(change, *walk_folders)) rows.push_back(std::move(*row));
      continue;
    } else {
      if (!FolderPaths::can_hold(*parent, change.name)) continue;
      path = FolderPaths::path_in(*parent, change.name);
    }
    // A folder's id is a key of the path table; other ids can move into their rows.
    std::string id = change.type == "folder" ? change.id : std::move(change.id);
    rows.push_back(TreeEntry{std::move(path), node_of(change, std::move(id))});
  }
  return rows;
}

}  // namespace lumen
