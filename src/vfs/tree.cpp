#include "src/vfs/tree.hpp"

#include <algorithm>
#include <optional>

#include "src/vfs/path_key.hpp"

namespace lumen {

std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
  const auto cut = path.rfind('\\');
  if (cut == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

namespace {

// "/" becomes "\" before the ends are stripped, so "/docs/" names docs and not a key that
// starts with a separator its parent's list cannot match. Done in path's own storage.
void normalize_path(std::string& path) {
  for (char& c : path) c = c == '/' ? '\\' : c;  // a store for every byte: done many at a time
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

// One item at a time, or a whole listing whose entries are indexed once all are in.
enum class Filling { one, bulk };

// Puts the item's entry in its folder's list, and gives a folder a list of its own. Returns the
// item's key, made in path's storage; none for a path of separators only, as the root is never
// replaced.
std::optional<std::string> place_in_folder(CloudFsTree& tree, std::string path, const CloudFsNode& node,
                                           LastFolder& last, Filling filling) {
  normalize_path(path);
  if (path.empty()) return std::nullopt;
  std::string name(split_parent(path).second);
  std::string key = path_key_in_place(std::move(path));
  const auto [parent_key, name_key] = split_parent(key);
  ChildList* own_list = node.is_dir ? &tree.children.try_emplace(key).first->second : nullptr;
  ChildList& list = child_list(tree, parent_key, last);
  CloudFsChild child{std::move(name), node.id, node.size, node.mtime, node.is_dir};
  if (filling == Filling::bulk) {
    list.append(std::string(name_key), std::move(child));
  } else {
    list.put(std::string(name_key), std::move(child));
  }
  // A listing mostly goes on with what the folder holds.
  if (own_list != nullptr) {
    last.key.assign(key);
    last.list = own_list;
  }
  return key;
}

}  // namespace

void insert_node(CloudFsTree& tree, std::string_view path, CloudFsNode node) {
  LastFolder last;
  if (auto key = place_in_folder(tree, std::string(path), node, last, Filling::one)) {
    tree.nodes.insert_or_assign(std::move(*key), std::move(node));
  }
}

CloudFsTree build_node_tables(std::vector<TreeEntry> entries) {
  CloudFsTree tree;
  // Sized up front: a table regrown while it fills costs more the larger the listing.
  tree.nodes.reserve(1 + entries.size());
  tree.nodes.insert_or_assign(std::string(), CloudFsNode{"", 0, 0, true});
  tree.children.reserve(1 + static_cast<std::size_t>(std::count_if(
                                 entries.begin(), entries.end(), [](const TreeEntry& entry) { return entry.node.is_dir; })));
  tree.children.try_emplace(std::string());
  LastFolder last;
  for (TreeEntry& entry : entries) {
    if (auto key = place_in_folder(tree, std::move(entry.path), entry.node, last, Filling::bulk)) {
      tree.nodes.append(std::move(*key), std::move(entry.node));
    }
  }
  // Indexed only now, each table in one run: row by row, every row's key would land in a
  // random cell of tables that outgrow the cache as the listing grows.
  tree.nodes.index_appended();
  for (auto& [key, list] : tree.children) list.index_appended();
  return tree;
}

void remove_subtree(CloudFsTree& tree, std::string_view key) {
  // Keys still to remove; a list is read before it is dropped. No recursion: a chain of folders
  // may be as deep as the drive is large.
  std::vector<std::string> pending{std::string(key)};
  while (!pending.empty()) {
    const std::string at = std::move(pending.back());
    pending.pop_back();
    tree.nodes.erase(at);
    const auto list = tree.children.find(at);
    if (list == tree.children.end()) continue;
    list->second.for_each_key([&](std::string_view name_key) {
      pending.push_back(at.empty() ? std::string(name_key) : at + '\\' + std::string(name_key));
    });
    tree.children.erase(list);
  }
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

void update_written_node(CloudFsTree& tree, std::string_view key, const CloudFsNode& sent) {
  if (const auto node = tree.nodes.find(key); node != tree.nodes.end()) {
    node->second.id = sent.id;
    node->second.size = sent.size;
    node->second.mtime = sent.mtime;
    node->second.version = sent.version;
  }
  const auto [parent_key, name_key] = split_parent(key);
  if (const auto list = tree.children.find(parent_key); list != tree.children.end()) {
    if (CloudFsChild* child = list->second.find(name_key)) {
      child->id = sent.id;
      child->size = sent.size;
      child->mtime = sent.mtime;
    }
  }
}

void set_node_time(CloudFsTree& tree, std::string_view key, std::string_view id, std::uint64_t mtime) {
  const auto node = tree.nodes.find(key);
  if (node == tree.nodes.end() || node->second.id != id) return;
  node->second.mtime = mtime;
  const auto [parent_key, name_key] = split_parent(key);
  if (const auto list = tree.children.find(parent_key); list != tree.children.end()) {
    if (CloudFsChild* child = list->second.find(name_key)) child->mtime = mtime;
  }
}

void set_node_version(CloudFsTree& tree, std::string_view key, std::string_view id, std::string version) {
  const auto node = tree.nodes.find(key);
  if (node != tree.nodes.end() && node->second.id == id) node->second.version = std::move(version);
}

}  // namespace lumen
