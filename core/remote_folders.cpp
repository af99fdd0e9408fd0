/*
 * Finds or creates remote folders along a path, one component at a time. path_components splits a
 * relative path text into names. ensure_remote_folders walks those names down from the root,
 * looking each walk key up in the cache and otherwise calling find_or_create_folder. That call
 * lists the parent through the browse endpoint and posts a new folder when no name matches. Each
 * step's id becomes the parent of the next, so the names must be walked in order.
 */
#include "core/remote_folders.hpp"

#include <vector>

#include "core/api_call.hpp"
#include "core/json_body.hpp"
#include "core/records.hpp"
#include "core/url.hpp"
#include "core/utf8.hpp"

namespace lumen {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The components of a relative folder path as a path would list them: a drive prefix such as C:
// and a leading separator ("\") come first as components of their own; empty components and "."
// are dropped. Bytes that are not UTF-8 become U+FFFD.
std::vector<std::string> path_components(std::string_view rel_dir) {
  std::vector<std::string> components;
  // The drive prefix stands alone, so "C:\x\.\y" gives "C:", "\", "x" and "y".
  if (rel_dir.size() >= 2 && is_drive_letter(rel_dir[0]) && rel_dir[1] == ':') {
    components.emplace_back(rel_dir.substr(0, 2));
    rel_dir.remove_prefix(2);
  }
  // A leading separator is kept as its own component, so a rooted path is not walked as a relative
  // one.
  if (!rel_dir.empty() && is_separator(rel_dir.front())) components.emplace_back("\\");
  std::size_t start = 0;
  // The bound is <= so the part after the last separator is still read: "a/b" gives "a" (0 to 1),
  // then "b" (2 to 3), then start 4 ends the loop. A trailing separator yields an empty part,
  // which is dropped.
  while (start <= rel_dir.size()) {
    std::size_t end = start;
    while (end < rel_dir.size() && !is_separator(rel_dir[end])) ++end;
    const std::string_view part = rel_dir.substr(start, end - start);
    if (!part.empty() && part != ".") components.push_back(lossy_utf8(part));
    start = end + 1;
  }
  return components;
}

std::string browse_path(const std::optional<std::string>& parent) {
  // Without a parent id the listing is of the drive's root.
  if (!parent) return "/storage/browse";
  // The id is escaped so that it stays a single query value.
  return "/storage/browse?folderId=" + url_component(*parent);
}

}  // namespace

std::expected<std::string, ErrorKind> find_or_create_folder(std::string_view base, std::string_view token,
                                                            const std::optional<std::string>& parent,
                                                            std::string_view name) {
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  const std::string bearer = bearer_value(token);
  const auto listing =
      fetch_record(*client, api_request(HttpMethod::get, base, browse_path(parent), bearer), decode_browse_resp);
  if (!listing) return std::unexpected(listing.error());
  // The first listed folder whose name matches byte for byte wins; a new folder is only created
  // when none matches.
  for (const FolderRec& folder : listing->folders) {
    if (folder.name == name) return folder.id;
  }
  const std::string body = json_body({{"name", name}, {"parentId", json_optional(parent)}});
  const auto created =
      fetch_record(*client, api_request(HttpMethod::post, base, "/storage/folders", bearer, body), decode_folder_rec);
  if (!created) return std::unexpected(created.error());
  return created->id;
}

std::expected<std::optional<std::string>, ErrorKind> ensure_remote_path(std::string_view base, std::string_view token,
                                                                        const std::optional<std::string>& root,
                                                                        std::string_view rel_dir, FolderCache& cache) {
  return ensure_remote_folders(base, token, root, path_components(rel_dir), cache);
}

std::expected<std::optional<std::string>, ErrorKind> ensure_remote_folders(std::string_view base, std::string_view token,
                                                                           const std::optional<std::string>& root,
                                                                           const std::vector<std::string>& names,
                                                                           FolderCache& cache) {
  std::optional<std::string> current = root;
  // Keys start with the root's id, or with nothing at the drive's root: root "R" and names "a",
  // "b" give "R/a", then "R/a/b".
  std::string key = root.value_or("");
  for (const std::string& component : names) {
    key += "/" + component;
    // A cached key skips both the listing and the creation request.
    if (const auto cached = cache.find(key); cached != cache.end()) {
      current = cached->second;
      continue;
    }
    auto id = find_or_create_folder(base, token, current, component);
    // A failure midway returns at once, and the folders already found stay in the cache.
    if (!id) return std::unexpected(id.error());
    cache.emplace(key, *id);
    current = std::move(*id);
  }
  // With no names the root comes back as it was given, absent included.
  return current;
}

}  // namespace lumen
