#include "src/vfs/tree.hpp"

#include <algorithm>
#include <optional>

#include "src/vfs/path_key.hpp"

namespace lumen {

void ChildList::put(std::string name_key, CloudFsChild child) {
  // One probe of the index whether or not the name is there already.
  const auto slot = static_cast<std::uint32_t>(slots_.size());
  slots_.push_back(Slot{std::move(name_key), std::move(child)});
  std::uint32_t* held = nullptr;
  const std::uint32_t replaced =
      index_.insert(slots_.back().key, slot, [this](std::uint32_t at) { return key_at(at); }, &held);
  if (replaced == PositionIndex::npos) return;
  *held = slot;
  drop_slot(replaced);
}

void ChildList::erase(std::string_view name_key) {
  const std::uint32_t slot = index_.erase(name_key, [this](std::uint32_t at) { return key_at(at); });
  if (slot != PositionIndex::npos) drop_slot(slot);
}

CloudFsChild* ChildList::find(std::string_view name_key) {
  const std::uint32_t slot = index_.find(name_key, [this](std::uint32_t at) { return key_at(at); });
  return slot == PositionIndex::npos ? nullptr : &slots_[slot].child;
}

void ChildList::drop_slot(std::uint32_t slot) {
  slots_[slot] = Slot{{}, {}, false};
  const std::size_t holes = slots_.size() - index_.size();
  if (holes < 16 || holes <= index_.size()) return;
  // Squeezing moves entries down, so every index entry is pointed at its entry's new place.
  std::vector<std::uint32_t> moved_to(slots_.size());
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    moved_to[i] = kept;
    if (!slots_[i].live) continue;
    if (kept != i) slots_[kept] = std::move(slots_[i]);
    ++kept;
  }
  slots_.erase(slots_.begin() + kept, slots_.end());
  index_.repoint_all([&](std::uint32_t old_slot) { return moved_to[old_slot]; });
}

std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
  const auto cut = path.rfind('\\');
  if (cut == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

namespace {

// "/" becomes "\" before the ends are stripped, so "/docs/" names docs and not a key that
// starts with a separator its parent's list cannot match. Done in path's own storage.
void normalize_path(std::string& path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  const auto last = path.find_last_not_of('\\');
  path.erase(last == std::string::npos ? 0 : last + 1);
  path.erase(0, path.find_first_not_of('\\'));
}

// The child list last used, so that rows of one folder in a row find it without a lookup of
// the folder's whole path each. Valid while no list is removed.
struct LastFolder {
  std::string key;
  ChildList* list = nullptr;
};

ChildList& child_list(CloudFsTree& tree, std::string_view key, LastFolder& last) {
  if (last.list != nullptr && last.key == key) return *last.list;
  auto found = tree.children.find(key);
  if (found == tree.children.end()) found = tree.children.try_emplace(std::string(key)).first;
  last.key.assign(key);
  last.list = &found->second;
  return found->second;
}

// Puts the item's entry in its folder's list, and gives a folder a list of its own. Returns the
// item's key, made in path's storage; none for a path of separators only, as the root is never
// replaced.
std::optional<std::string> place_in_folder(CloudFsTree& tree, std::string path, const CloudFsNode& node,
                                           LastFolder& last) {
  normalize_path(path);
  if (path.empty()) return std::nullopt;
  std::string name(split_parent(path).second);
  std::string key = path_key_in_place(std::move(path));
  const auto [parent_key, name_key] = split_parent(key);
  if (node.is_dir) tree.children.try_emplace(key);
  child_list(tree, parent_key, last)
      .put(std::string(name_key), CloudFsChild{std::move(name), node.id, node.size, node.mtime, node.is_dir});
  return key;
}

}  // namespace

void insert_node(CloudFsTree& tree, std::string_view path, CloudFsNode node) {
  LastFolder last;
  if (auto key = place_in_folder(tree, std::string(path), node, last)) {
    tree.nodes.insert_or_assign(std::move(*key), std::move(node));
  }
}

CloudFsTree build_node_tables(std::vector<TreeEntry> entries) {
  CloudFsTree tree;
  tree.nodes.emplace(std::string(), CloudFsNode{"", 0, 0, true});
  tree.children.reserve(1 + static_cast<std::size_t>(std::count_if(
                                 entries.begin(), entries.end(), [](const TreeEntry& entry) { return entry.node.is_dir; })));
  tree.children.try_emplace(std::string());
  std::vector<std::pair<std::string, std::size_t>> keyed;  // (key, row)
  keyed.reserve(entries.size());
  LastFolder last;
  for (std::size_t row = 0; row < entries.size(); ++row) {
    if (auto key = place_in_folder(tree, std::move(entries[row].path), entries[row].node, last)) {
      keyed.emplace_back(std::move(*key), row);
    }
  }
  // Nodes go in in key order, each next to the one before it, instead of each down a tree of
  // all the others; of rows with one key the last is kept, as one by one it would replace the rest.
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i + 1 < keyed.size() && keyed[i + 1].first == keyed[i].first) continue;
    tree.nodes.emplace_hint(tree.nodes.end(), std::move(keyed[i].first), std::move(entries[keyed[i].second].node));
  }
  return tree;
}

namespace {

// Erases [from, to) from nodes and the child lists kept under the same keys.
void erase_node_range(CloudFsTree& tree, std::map<std::string, CloudFsNode, std::less<>>::iterator from,
                      std::map<std::string, CloudFsNode, std::less<>>::iterator to) {
  for (auto it = from; it != to; ++it) tree.children.erase(it->first);
  tree.nodes.erase(from, to);
}

}  // namespace

void remove_subtree(CloudFsTree& tree, std::string_view key) {
  // Everything below key starts with key + "\"; "]" is the byte after "\", so the range ends there.
  const std::string below = std::string(key) + '\\';
  const std::string after_below = std::string(key) + ']';
  erase_node_range(tree, tree.nodes.lower_bound(below), tree.nodes.lower_bound(after_below));
  if (const auto self = tree.nodes.find(key); self != tree.nodes.end()) erase_node_range(tree, self, std::next(self));
  const auto [parent_key, name_key] = split_parent(key);
  if (const auto list = tree.children.find(parent_key); list != tree.children.end()) {
    list->second.erase(name_key);
  }
}

void update_node(CloudFsTree& tree, std::string_view key, std::string id, std::uint64_t size) {
  if (const auto node = tree.nodes.find(key); node != tree.nodes.end()) {
    node->second.id = id;
    node->second.size = size;
  }
  const auto [parent_key, name_key] = split_parent(key);
  if (const auto list = tree.children.find(parent_key); list != tree.children.end()) {
    if (CloudFsChild* child = list->second.find(name_key)) {
      child->id = std::move(id);
      child->size = size;
    }
  }
}

}  // namespace lumen
