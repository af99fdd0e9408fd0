#include "src/vfs/earlier_names.hpp"

#include <glib.h>

#include <memory>
#include <optional>

namespace lumen {
namespace {

// The lower-case form the earlier keys had: the Unicode full lower-case mapping, nothing else.
std::string lower_case(std::string_view name) {
  const std::unique_ptr<gchar, decltype(&g_free)> lowered(
      g_utf8_strdown(name.data(), static_cast<gssize>(name.size())), g_free);
  return lowered ? std::string(lowered.get()) : std::string(name);
}

// The one entry of the folder whose name is `name` in another case and that fits; none when
// there is no such entry or more than one.
template <class Fits>
std::optional<std::string> only_other_case(const CloudFsTree& tree, const std::string& folder, std::string_view name,
                                           const Fits& fits) {
  const auto list = tree.children.find(folder);
  if (list == tree.children.end()) return std::nullopt;
  const std::string wanted = lower_case(name);
  std::optional<std::string> found;
  for (const auto& [listed, child] : list->second) {
    if (!fits(child) || lower_case(listed) != wanted) continue;
    if (found) return std::nullopt;
    found = listed;
  }
  return found;
}

}  // namespace

std::string path_as_the_tree_has_it(const CloudFsTree& tree, std::string_view path, std::string_view id) {
  std::string done;
  std::size_t at = 0;
  while (at < path.size()) {
    const auto cut = path.find('\\', at);
    const bool last = cut == std::string_view::npos;
    const std::string_view name = path.substr(at, last ? std::string_view::npos : cut - at);
    std::string step = joined_path(done, name);
    if (!tree.nodes.contains(step)) {
      const auto as_listed =
          !last ? only_other_case(tree, done, name, [](const CloudFsChild& child) { return child.is_dir; })
          : id.empty() ? std::nullopt
                       : only_other_case(tree, done, name, [&](const CloudFsChild& child) { return child.id == id; });
      // Nothing matches from here on: the rest stays as it was written.
      if (!as_listed) return joined_path(done, path.substr(at));
      step = joined_path(done, *as_listed);
    }
    done = std::move(step);
    if (last) break;
    at = cut + 1;
  }
  return done;
}

}  // namespace lumen
