#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records.hpp"
#include "src/vfs/tree.hpp"

namespace lumen {

// Turning the service's change feed into the rows of a full listing.

// A row's path as programs name it on the drive, "/" before it and the ending NUL after it,
// fits in the platform's path limit: most programs name a file by its whole path, which the
// system refuses past the limit.
inline constexpr std::size_t kMaxRowPathBytes = PATH_MAX - 2;
// No drive people keep nests folders this deep (Windows' own tools stop at 260 characters of
// path). It bounds the walk up from each row, so the rows cost in proportion to their number:
// within the path limit alone a chain of one-letter folders could be 2,000 deep, a path of
// each depth kept.
inline constexpr std::size_t kMaxRowDepth = 256;

struct FolderInfo {
  std::string name;
  std::optional<std::string> parent_id;
};
// Folder id -> its name and parent, from the feed's folder entries.
using FolderMap = std::unordered_map<std::string, FolderInfo>;

// The item's path, walking up through listed folders; the walk ends at the first id that is
// not a listed folder (the drive's root is never listed) and at the first id met twice. None
// when the path is deeper than kMaxRowDepth names or longer than kMaxRowPathBytes.
std::optional<std::string> path_from_parents(const FolderMap& folders, const std::optional<std::string>& parent_id,
                                             std::string_view name);

// The change's row; none when its name or a folder name on its path cannot be a folder entry
// (a "/" or "\", a control character, empty, over 255 bytes): it would split into components,
// fold into its parent and land on another item's node, or reach programs that print names as
// a terminal's commands. None too when its path is deeper or longer than a row's may be.
std::optional<TreeEntry> tree_entry_from_change(const DriveChange& change, const FolderMap& folders);

// The feed reduced to each id's last entry, in the order of those entries; an id whose last
// entry is not an upsert (a deletion) is gone. A feed may report every change of an item.
std::vector<DriveChange> fold_changes_by_id(std::vector<DriveChange> history);

// Rows of the live drive for a feed, deletions and repeated ids included.
std::vector<TreeEntry> listing_rows(std::vector<DriveChange> history);

}  // namespace lumen
