#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/vfs/keyed_slots.hpp"

namespace lumen {

// The cloud drive's in-memory picture of the remote drive. Paths are relative to the drive's
// root, components joined by one "\", the root being the empty text; every table is keyed by
// the path or name byte for byte, so names that differ only in letter case are two items, as in
// the cloud. The tree has no lock: its owner keeps it behind a reader-writer lock.

// FILETIME of 2021-01-01 08:00:00 UTC: what every unknown (0) time is shown as.
inline constexpr std::uint64_t DEFAULT_FILE_TIME = 132539616000000000ULL;

struct CloudFsNode {
  std::string id;           // empty for the root and for a file not uploaded yet
  std::uint64_t size = 0;   // 0 for folders
  std::uint64_t mtime = 0;  // FILETIME; 0 = unknown
  bool is_dir = false;
  // The cloud's version of the file this node shows (the listing's date of its last change):
  // a write-back compares it with the cloud's current one. Empty = not known.
  std::string version = {};
  // The inode number kept for the item for the rest of the mount: the root's, or a number a
  // file made here was given before it had an id (see index_numbers.hpp). 0: its id's.
  std::uint64_t number = 0;
};

// A copy of a node's fields as its folder lists it; its name is its key in the folder's list.
struct CloudFsChild {
  std::string id;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool is_dir = false;
  std::uint64_t number = 0;
};

// One row of a full listing; "/" separators are accepted in path.
struct TreeEntry {
  std::string path;
  CloudFsNode node;
};

// Hashes std::string keys and looks them up by std::string_view, so a lookup by a part of a
// path builds no string. Deliberately not noexcept: the standard library then keeps each key's
// hash beside it and compares hashes before keys, so a probe of a table of many folder paths
// does not read the keys that merely share its bucket (each one a miss of the cache).
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
template <typename Value>
using KeyMap = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

// A folder's entries in the order they were appended, indexed by name so that replacing or
// dropping an entry in a folder of 100,000 items is not a walk over its siblings. Iterating
// gives (name, child) pairs.
class ChildList {
  using Slots = KeyedSlots<CloudFsChild>;

 public:
  using const_iterator = Slots::const_iterator;

  // Drops an entry of the same name, then appends child.
  void put(std::string name, CloudFsChild child) { slots_.put_last(std::move(name), std::move(child)); }
  void erase(std::string_view name) { slots_.erase(name); }
  CloudFsChild* find(std::string_view name) {
    const auto found = slots_.find(name);
    return found == slots_.end() ? nullptr : &found->second;
  }

  // For a build of many entries: see KeyedSlots::append and index_appended.
  void append(std::string name, CloudFsChild child) { slots_.append(std::move(name), std::move(child)); }
  void index_appended() { slots_.index_appended(); }

  const_iterator begin() const { return slots_.begin(); }
  const_iterator end() const { return slots_.end(); }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }

 private:
  Slots slots_;
};

// Every node but the root has an entry in its folder's child list, so what lies below a folder
// is found by walking its lists, at the cost of that subtree alone.
struct CloudFsTree {
  KeyedSlots<CloudFsNode> nodes;
  KeyMap<ChildList> children;
};

// Cuts at the last "\": (text before it, text after it); no "\" gives ("", path). The views
// point into path.
std::pair<std::string_view, std::string_view> split_parent(std::string_view path);
// The path of `name` in the folder at `parent` (the root's items are their names).
std::string joined_path(std::string_view parent, std::string_view name);

CloudFsTree build_node_tables(std::vector<TreeEntry> entries);
void insert_node(CloudFsTree& tree, std::string_view path, CloudFsNode node);
void remove_subtree(CloudFsTree& tree, std::string_view path);
void update_node(CloudFsTree& tree, std::string_view path, std::string id, std::uint64_t size);
// After a write-back: the item shows what was sent (id, size), when it was written and the
// cloud's version of it, under the number `sent` keeps for it.
void update_written_node(CloudFsTree& tree, std::string_view path, const CloudFsNode& sent);
// The item at path, when it still has this id, is of this cloud version.
void set_node_version(CloudFsTree& tree, std::string_view path, std::string_view id, std::string version);
// The item at path, when it still has this id, shows mtime as its last-write time.
void set_node_time(CloudFsTree& tree, std::string_view path, std::string_view id, std::uint64_t mtime);

}  // namespace lumen
