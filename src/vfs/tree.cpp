#include "src/vfs/tree.hpp"

#include <algorithm>

#include "src/vfs/path_key.hpp"

namespace lumen {

void ChildList::put(std::string name_key, CloudFsChild child) {
  // One probe of the index whether or not the name is there already.
  entries_.push_back(std::move(child));
  const auto [slot, added] = by_key_.try_emplace(std::move(name_key), std::prev(entries_.end()));
  if (!added) {
    entries_.erase(slot->second);
    slot->second = std::prev(entries_.end());
  }
}

void ChildList::erase(std::string_view name_key) {
  const auto found = by_key_.find(name_key);
  if (found == by_key_.end()) return;
  entries_.erase(found->second);
  by_key_.erase(found);
}

CloudFsChild* ChildList::find(std::string_view name_key) {
  const auto found = by_key_.find(name_key);
  return found == by_key_.end() ? nullptr : &*found->second;
}

std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
  const auto cut = path.rfind('\\');
  if (cut == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

namespace {

// "/" becomes "\" before the ends are stripped, so "/docs/" names docs and not a key that
// starts with a separator its parent's list cannot match. Only a path holding "/" is copied
// (into scratch); the view points into path or scratch.
std::string_view normalized_path(std::string_view path, std::string& scratch) {
  if (path.find('/') != std::string_view::npos) {
    scratch.assign(path);
    std::replace(scratch.begin(), scratch.end(), '/', '\\');
    path = scratch;
  }
  const auto first = path.find_first_not_of('\\');
  if (first == std::string_view::npos) return {};
  const auto last = path.find_last_not_of('\\');
  return path.substr(first, last - first + 1);
}

ChildList& child_list(CloudFsTree& tree, std::string_view key) {
  if (const auto found = tree.children.find(key); found != tree.children.end()) return found->second;
  return tree.children.try_emplace(std::string(key)).first->second;
}

}  // namespace

void insert_node(CloudFsTree& tree, std::string_view path, CloudFsNode node) {
  std::string scratch;
  const std::string_view normal = normalized_path(path, scratch);
  if (normal.empty()) return;  // the root is never replaced
  std::string key = path_key(normal);
  const auto [parent_key, name_key] = split_parent(key);
  const std::string_view name = split_parent(normal).second;
  if (node.is_dir) tree.children.try_emplace(key);
  child_list(tree, parent_key)
      .put(std::string(name_key), CloudFsChild{std::string(name), node.id, node.size, node.mtime, node.is_dir});
  tree.nodes.insert_or_assign(std::move(key), std::move(node));
}

CloudFsTree build_node_tables(std::vector<TreeEntry> entries) {
  CloudFsTree tree;
  tree.nodes.emplace(std::string(), CloudFsNode{"", 0, 0, true});
  tree.children.reserve(1 + static_cast<std::size_t>(std::count_if(
                                 entries.begin(), entries.end(), [](const TreeEntry& entry) { return entry.node.is_dir; })));
  tree.children.try_emplace(std::string());
  for (TreeEntry& entry : entries) insert_node(tree, entry.path, std::move(entry.node));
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
