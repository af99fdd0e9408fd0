#include "src/vfs/tree.hpp"

#include <algorithm>
#include <optional>

#include "src/vfs/index_numbers.hpp"

namespace lumen {

std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
  const auto cut = path.rfind('\\');
  if (cut == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

std::string joined_path(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent).append(1, '\\').append(name);
  return path;
}

namespace {

// "/" becomes "\" before the ends are stripped, so "/docs/" names docs and not a path that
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
  std::string path;
  ChildList* list = nullptr;
};

ChildList& child_list(CloudFsTree& tree, std::string_view path, LastFolder& last) {
  if (last.list != nullptr && last.path == path) return *last.list;
  auto found = tree.children.find(path);
  if (found == tree.children.end()) found = tree.children.try_emplace(std::string(path)).first;
  last.path.assign(path);
  last.list = &found->second;
  return found->second;
}

// One item at a time, or a whole listing whose entries are indexed once all are in.
enum class Filling { one, bulk };

// Puts the item's entry in its folder's list, and gives a folder a list of its own. Returns the
// item's path for the node table, normalized in its own storage; none for a path of separators
// only, as the root is never replaced.
std::optional<std::string> place_in_folder(CloudFsTree& tree, std::string path, const CloudFsNode& node,
                                           LastFolder& last, Filling filling) {
  normalize_path(path);
  if (path.empty()) return std::nullopt;
  const auto [parent, name] = split_parent(path);
  ChildList* own_list = node.is_dir ? &tree.children.try_emplace(path).first->second : nullptr;
  ChildList& list = child_list(tree, parent, last);
  CloudFsChild child{node.id, node.size, node.mtime, node.is_dir, node.number};
  if (filling == Filling::bulk) {
    list.append(std::string(name), std::move(child));
  } else {
    list.put(std::string(name), std::move(child));
  }
  // A listing mostly goes on with what the folder holds.
  if (own_list != nullptr) {
    last.path.assign(path);
    last.list = own_list;
  }
  return path;
}

}  // namespace

void insert_node(CloudFsTree& tree, std::string_view path, CloudFsNode node) {
  LastFolder last;
  if (auto placed = place_in_folder(tree, std::string(path), node, last, Filling::one)) {
    tree.nodes.insert_or_assign(std::move(*placed), std::move(node));
  }
}

CloudFsTree build_node_tables(std::vector<TreeEntry> entries) {
  CloudFsTree tree;
  // Sized up front: a table regrown while it fills costs more the larger the listing.
  tree.nodes.reserve(1 + entries.size());
  tree.nodes.insert_or_assign(std::string(), CloudFsNode{"", 0, 0, true, "", kRootIndexNumber});
  tree.children.reserve(1 + static_cast<std::size_t>(std::count_if(
                                 entries.begin(), entries.end(), [](const TreeEntry& entry) { return entry.node.is_dir; })));
  tree.children.try_emplace(std::string());
  LastFolder last;
  for (TreeEntry& entry : entries) {
    if (auto placed = place_in_folder(tree, std::move(entry.path), entry.node, last, Filling::bulk)) {
      tree.nodes.append(std::move(*placed), std::move(entry.node));
    }
  }
  // Indexed only now, each table in one run: row by row, every row's path would land in a
  // random cell of tables that outgrow the cache as the listing grows.
  tree.nodes.index_appended();
  for (auto& [path, list] : tree.children) list.index_appended();
  return tree;
}

namespace {

// The entry of the item at path in its folder's list; none for the root or an item not listed.
CloudFsChild* listed_child(CloudFsTree& tree, std::string_view path) {
  const auto [parent, name] = split_parent(path);
  const auto list = tree.children.find(parent);
  return list == tree.children.end() ? nullptr : list->second.find(name);
}

}  // namespace

void remove_subtree(CloudFsTree& tree, std::string_view path) {
  // Paths still to remove; a list is read before it is dropped. No recursion: a chain of folders
  // may be as deep as the drive is large.
  std::vector<std::string> pending{std::string(path)};
  while (!pending.empty()) {
    const std::string at = std::move(pending.back());
    pending.pop_back();
    tree.nodes.erase(at);
    const auto list = tree.children.find(at);
    if (list == tree.children.end()) continue;
    for (const auto& [name, child] : list->second) pending.push_back(joined_path(at, name));
    tree.children.erase(list);
  }
  const auto [parent, name] = split_parent(path);
  if (const auto list = tree.children.find(parent); list != tree.children.end()) list->second.erase(name);
}

void update_node(CloudFsTree& tree, std::string_view path, std::string id, std::uint64_t size) {
  if (const auto node = tree.nodes.find(path); node != tree.nodes.end()) {
    node->second.id = id;
    node->second.size = size;
  }
  if (CloudFsChild* child = listed_child(tree, path)) {
    child->id = std::move(id);
    child->size = size;
  }
}

void update_written_node(CloudFsTree& tree, std::string_view path, const CloudFsNode& sent) {
  if (const auto node = tree.nodes.find(path); node != tree.nodes.end()) {
    node->second.id = sent.id;
    node->second.size = sent.size;
    node->second.mtime = sent.mtime;
    node->second.version = sent.version;
    node->second.number = sent.number;
  }
  if (CloudFsChild* child = listed_child(tree, path)) {
    child->id = sent.id;
    child->size = sent.size;
    child->mtime = sent.mtime;
    child->number = sent.number;
  }
}

void set_node_time(CloudFsTree& tree, std::string_view path, std::string_view id, std::uint64_t mtime) {
  const auto node = tree.nodes.find(path);
  if (node == tree.nodes.end() || node->second.id != id) return;
  node->second.mtime = mtime;
  if (CloudFsChild* child = listed_child(tree, path)) child->mtime = mtime;
}

void set_node_version(CloudFsTree& tree, std::string_view path, std::string_view id, std::string version) {
  const auto node = tree.nodes.find(path);
  if (node != tree.nodes.end() && node->second.id == id) node->second.version = std::move(version);
}

}  // namespace lumen
