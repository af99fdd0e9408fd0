/*
 * Carries out the drive's remote operations against the storage REST API. Each operation hands a
 * request function to `send`, which adds the base, the token as it is now, the idle limit and the
 * connection pool, and then turns `ErrorKind` failures into their names. Folder ids are found by
 * walking a copy of `known_folders_`, which is merged back only if no `forget_folders` ran in the
 * meantime. Directory deletes, renames and moves, and a refused upload, drop that cache. A
 * download first asks `current_version` for the size and date, then fetches exactly that size.
 * Small queries use `get_json`, which reads a 404 as an absent reply.
 */
#include "src/vfs/api_remote_store.hpp"

#include <sys/stat.h>

#include <chrono>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/api_call.hpp"
#include "core/http_error.hpp"
#include "core/changes.hpp"
#include "core/url.hpp"
#include "core/error_kind.hpp"
#include "core/http_client.hpp"
#include "core/items.hpp"
#include "core/json_reader.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/download.hpp"
#include "core/transfer/replace.hpp"
#include "core/transfer/upload.hpp"
#include "platform/atomic_file.hpp"
#include "platform/unicode_text.hpp"
#include "src/vfs/feed_rows.hpp"
#include "src/vfs/synthetic_files.hpp"

namespace lumen {
namespace {

// The error given when a local cache path is not valid UTF-8. Download, upload and replace refuse
// such a path before any request is sent.
constexpr std::string_view kBadCachePath = "bad cache path";

std::string kind_text(ErrorKind kind) { return std::string(error_kind_name(kind)); }

template <typename T>
std::expected<T, std::string> as_text_error(std::expected<T, ErrorKind> result) {
  if (!result) return std::unexpected(kind_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

bool is_text_path(const std::filesystem::path& path) { return platform::is_valid_utf8(path.native()); }

// A small question to the service is answered within this or counts as failed.
constexpr std::chrono::seconds kQuestionDeadline{30};

// The JSON reply to a GET of path, held to the API's answer limit and kept as far as `outline`
// says; none when the service answers 404.
std::expected<std::optional<nlohmann::json>, std::string> get_json(std::string_view base, std::string_view token,
                                                                   const std::string& path,
                                                                   const JsonOutline& outline) {
  auto client = make_http_client();
  if (!client) return std::unexpected(kind_text(client.error()));
  HttpRequest request = api_request(HttpMethod::get, base, path, bearer_value(token));
  request.deadline = kQuestionDeadline;
  std::string body;
  // The sink appends every chunk and returns true to go on reading, so the whole body is in memory
  // before it is parsed.
  const auto reply = http_send(*client, request, [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  if (!reply) {
    const auto* status = std::get_if<ErrorStatus>(&reply.error());
    // A 404 is the only failure that becomes an empty optional. Callers read that as the item
    // being gone from the cloud.
    if (status != nullptr && status->status == 404) return std::optional<nlohmann::json>();
    return std::unexpected(kind_text(classify_http_error(reply.error())));
  }
  // A body that was cut short counts as a server error instead of being parsed as partial JSON.
  if (reply->body != BodyEnd::complete) return std::unexpected(kind_text(ErrorKind::server));
  auto value = parse_outlined_json(body, outline);
  if (!value) return std::unexpected(kind_text(ErrorKind::server));
  return std::optional<nlohmann::json>(std::move(*value));
}

// The cloud's version is the service's date of the file's last change, as the confirming reply
// gave it; the size is what the service checked the content against.
SentFile sent_file(UploadedFile uploaded) {
  SentFile sent{std::move(uploaded.id)};
  // The version is set only when the reply gave a date; otherwise the `SentFile` carries the id
  // alone. The leading `false` is the gone flag.
  if (!uploaded.updated_at.empty()) sent.version = RemoteVersion{false, std::move(uploaded.updated_at), uploaded.size};
  return sent;
}

// The date the reply gave the item is its version.
std::expected<MovedItem, std::string> moved_item(const std::expected<std::string, ErrorKind>& reply) {
  if (!reply) return std::unexpected(kind_text(reply.error()));
  // An empty date gives a `MovedItem` with no version.
  if (reply->empty()) return MovedItem{};
  return MovedItem{*reply};
}

// Gives null for a value that is not an object and for a missing key, so callers can test any JSON
// value without an exception.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string current_token(const SharedToken& token_state) {
  if (!token_state) return {};
  auto guard = token_state->lock();
  // A guard that tests false also gives an empty token.
  return guard ? **guard : std::string();
}

Listing ApiRemoteStore::load_tree() {
  auto history = send(list_change_history);
  Listing listing;
  std::vector<TreeEntry> rows;
  // A failed history still gives a tree. `listing.failure` carries the error, and the tree then
  // holds only the synthetic rows.
  if (history) {
    rows = listing_rows(std::move(*history));
  } else {
    listing.failure = kind_text(history.error());
  }
  for (TreeEntry& row : synthetic_rows()) rows.push_back(std::move(row));
  listing.tree = build_node_tables(std::move(rows));
  return listing;
}

std::expected<RemoteVersion, FetchFailure> ApiRemoteStore::fetch_to(const CloudFsNode& node,
                                                                    const std::filesystem::path& dest) {
  std::expected<RemoteVersion, FetchFailure> fetched;
  // Synthetic content is written locally with no request. Its version takes the node's date and
  // the content's own size.
  if (const auto content = synthetic_content(node.id)) {
    auto written = platform::write_file_atomic(dest, *content);
    fetched = RemoteVersion{false, node.version, content->size()};
    // A failed write replaces the version set just above.
    if (!written) fetched = std::unexpected(FetchFailure{std::move(written.error())});
  } else if (!is_text_path(dest)) {
    return std::unexpected(FetchFailure{std::string(kBadCachePath)});
  } else {
    fetched = download_current(node.id, dest);
  }
  // A cache file holds the content of one of the user's files: theirs alone to read.
  if (fetched) ::chmod(dest.c_str(), 0600);
  return fetched;
}

// The listing's size may be another version's: the content is fetched as the version the cloud
// tells now, held to that version's size, so a body of any other length never passes for it. A
// body of another length may be a change landing between the question and the download: asked
// once more.
std::expected<RemoteVersion, FetchFailure> ApiRemoteStore::download_current(const std::string& id,
                                                                            const std::filesystem::path& dest) {
  FetchFailure failure;
  // At most two passes, and each one reads the current size again. Only a server-kind failure,
  // such as a body of the wrong length, gets the second pass. Any other kind, or a second failure,
  // returns the last failure together with its local errno.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto now = current_version(id);
    if (!now) return std::unexpected(FetchFailure{now.error()});
    // A 404 on the versions query means the file was deleted, so it is reported as not found.
    if ((*now)->gone) return std::unexpected(FetchFailure{kind_text(ErrorKind::not_found)});
    const auto downloaded = send(download_file_exactly, id, dest, (*now)->size, sleep_on_this_thread);
    // The version returned is the one asked for before the download, and the body was held to its
    // size.
    if (downloaded) return **now;
    failure = FetchFailure{kind_text(downloaded.error().kind), downloaded.error().local_errno};
    if (downloaded.error().kind != ErrorKind::server) break;
  }
  return std::unexpected(std::move(failure));
}

std::expected<std::optional<std::string>, std::string> ApiRemoteStore::resolve_remote_folder(std::string_view path) {
  // An empty path is the root: no request is made and the answer is none.
  if (path.empty()) return std::nullopt;
  FolderCache cache;
  std::uint64_t generation = 0;
  {
    // The cache is copied under the lock and walked without it, so no request runs while the mutex
    // is held.
    const std::lock_guard lock(folders_mutex_);
    cache = known_folders_;
    generation = folders_generation_;
  }
  // `ensure_remote_path` adds to the copy each folder it finds or creates along the way.
  auto folder = send(ensure_remote_path, std::nullopt, path, cache);
  if (folder) {
    const std::lock_guard lock(folders_mutex_);
    // Example: the copy is taken at generation 3, and another thread deletes a folder, raising it
    // to 4. The ids from this walk may name that folder, so they are dropped; the caller still
    // gets its id. On failure the copy is discarded as well.
    if (generation == folders_generation_) known_folders_.merge(cache);
    return std::move(*folder);
  }
  return std::unexpected(kind_text(folder.error()));
}

void ApiRemoteStore::forget_folders() {
  const std::lock_guard lock(folders_mutex_);
  known_folders_.clear();
  // Raising the generation stops any walk that is in flight from merging ids found before the
  // clear.
  ++folders_generation_;
}

std::expected<SentFile, std::string> ApiRemoteStore::upload_new(std::string_view path,
                                                                const std::filesystem::path& local) {
  if (!is_text_path(local)) return std::unexpected(std::string(kBadCachePath));
  const auto [parent, name] = split_parent(path);
  // The initial failure only gives the variable its type, since the loop always assigns it at
  // least once.
  std::expected<UploadedFile, ErrorKind> uploaded = std::unexpected(ErrorKind::network);
  // A folder id remembered from before may name a folder deleted elsewhere since: refused
  // there, the upload goes once more into the folder as found now (made again if need be).
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto folder = resolve_remote_folder(parent);
    if (!folder) return std::unexpected(folder.error());
    uploaded = send(upload_file, local, name, *folder, nullptr, sleep_on_this_thread);
    // The loop stops on success, on a network failure, or when the parent is the root, which has
    // no remembered id to go stale. Example: for "a/b/f", where a/b was deleted elsewhere, the
    // upload is refused, the ids are dropped, and the second pass finds or creates a/b again.
    if (uploaded || uploaded.error() == ErrorKind::network || !*folder) break;
    forget_folders();
  }
  if (!uploaded) return std::unexpected(kind_text(uploaded.error()));
  return sent_file(std::move(*uploaded));
}

namespace {

// An empty folder id stands for the root, which the request functions take as none.
std::optional<std::string> folder_or_root(std::string_view folder_id) {
  if (folder_id.empty()) return std::nullopt;
  return std::string(folder_id);
}

}  // namespace

std::expected<SentFile, std::string> ApiRemoteStore::upload_into(std::string_view folder_id, std::string_view path,
                                                                 const std::filesystem::path& local) {
  if (!is_text_path(local)) return std::unexpected(std::string(kBadCachePath));
  // Only the name part of `path` is used; the folder comes from the caller's id, and there is no
  // retry.
  auto uploaded = send(upload_file, local, split_parent(path).second, folder_or_root(folder_id), nullptr,
                       sleep_on_this_thread);
  if (!uploaded) return std::unexpected(kind_text(uploaded.error()));
  return sent_file(std::move(*uploaded));
}

std::expected<SentFile, std::string> ApiRemoteStore::replace_content(std::string_view id, std::string_view name,
                                                                     const std::filesystem::path& local) {
  if (!is_text_path(local)) return std::unexpected(std::string(kBadCachePath));
  auto replaced = send(replace_file, id, local, name, nullptr, sleep_on_this_thread);
  if (!replaced) return std::unexpected(kind_text(replaced.error()));
  return sent_file(std::move(*replaced));
}

std::expected<std::string, std::string> ApiRemoteStore::create_folder(std::string_view path) {
  auto folder = resolve_remote_folder(path);
  if (!folder) return std::unexpected(folder.error());
  // None from the resolver means an empty path, the root, which cannot be created.
  if (!*folder) return std::unexpected(std::string("could not create folder"));
  return std::move(**folder);
}

std::expected<void, std::string> ApiRemoteStore::delete_remote(std::string_view id, bool is_dir) {
  auto deleted = send(delete_item, id, is_dir);
  // The folder ids are dropped after any directory delete, whether or not it succeeded.
  if (is_dir) forget_folders();
  return as_text_error(std::move(deleted));
}

// The service's browse answers a folder's items whole; it takes no limit. Only whether each list
// holds anything matters, so their elements are counted and dropped.
std::expected<bool, std::string> ApiRemoteStore::folder_is_empty(std::string_view id) {
  std::size_t items = 0;
  JsonOutline counted;
  // The same counter serves both lists, so `items` is the number of folders plus the number of
  // files.
  counted.each = [&items](const nlohmann::json&) {
    ++items;
    return true;
  };
  const JsonOutline outline{.members = {{"folders", &counted}, {"files", &counted}}};
  const auto reply = send(get_json, "/storage/browse?folderId=" + url_component(id), outline);
  if (!reply) return std::unexpected(reply.error());
  if (!*reply) return true;  // gone from the cloud: nothing in it to lose
  const nlohmann::json* folders = member(**reply, "folders");
  const nlohmann::json* files = member(**reply, "files");
  // Both lists must be present as arrays; anything else is a malformed reply.
  if (folders == nullptr || !folders->is_array() || files == nullptr || !files->is_array()) {
    return std::unexpected(kind_text(ErrorKind::server));
  }
  // Example: 0 folders and 2 files give `items` 2, so the answer is false.
  return items == 0;
}

std::expected<MovedItem, std::string> ApiRemoteStore::rename_remote(std::string_view id, std::string_view new_name,
                                                                    bool is_dir) {
  auto renamed = send(rename_item, id, new_name, is_dir);
  if (is_dir) forget_folders();
  return moved_item(std::move(renamed));
}

std::expected<MovedItem, std::string> ApiRemoteStore::move_remote(std::string_view id, std::string_view dest_path,
                                                                  bool is_dir) {
  // An empty destination resolves to none, so the item moves to the root.
  const auto destination = resolve_remote_folder(dest_path);
  if (!destination) return std::unexpected(destination.error());
  auto moved = send(move_item, id, *destination, is_dir);
  if (is_dir) forget_folders();
  return moved_item(std::move(moved));
}

std::expected<MovedItem, std::string> ApiRemoteStore::move_into(std::string_view id, std::string_view folder_id,
                                                                std::string_view, bool is_dir) {
  // The destination path is not used here; the folder id alone decides where the item goes.
  auto moved = send(move_item, id, folder_or_root(folder_id), is_dir);
  if (is_dir) forget_folders();
  return moved_item(std::move(moved));
}

namespace {

const std::string* text_of(const nlohmann::json& record, const char* key) {
  const nlohmann::json* value = member(record, key);
  // The pointer points into `record` and stays valid only while that record lives.
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// One file record of a listing, when it is the named file in the folder.
std::optional<CloudFile> file_named(const nlohmann::json& record, std::string_view folder_id, std::string_view wanted) {
  const std::string* id = text_of(record, "id");
  const std::string* name = text_of(record, "name");
  const std::string* updated = text_of(record, "updatedAt");
  const nlohmann::json* size = member(record, "size");
  const nlohmann::json* folder = member(record, "folderId");
  // A record that lacks any of these fields, or whose size is not an unsigned number, is skipped
  // rather than failing the search.
  if (id == nullptr || name == nullptr || updated == nullptr || size == nullptr || !size->is_number_unsigned()) {
    return std::nullopt;
  }
  // For the root, only records whose folder is missing or null match. Otherwise the folder must be
  // a string equal to the id.
  const bool in_folder = folder_id.empty() ? folder == nullptr || folder->is_null()
                                           : folder != nullptr && folder->is_string() && *folder == folder_id;
  // The name is compared byte for byte, with no case or Unicode folding.
  if (!in_folder || *name != wanted) return std::nullopt;
  return CloudFile{*id, RemoteVersion{false, *updated, size->get<std::uint64_t>()}};
}

// The service lists the contents it keeps of a file newest first: the first one's id, empty when
// it keeps none, none when the list is missing or its first element has no id.
struct NewestKept {
  std::optional<nlohmann::json> first;
  JsonOutline element = members_outline({"id"});
  JsonOutline list;

  // Copying is deleted because the `each` callback captures `this` and `list.element` points at
  // this object's own `element`. A copy would still write into the original.
  NewestKept(const NewestKept&) = delete;
  NewestKept& operator=(const NewestKept&) = delete;
  NewestKept() {
    list.element = &element;
    list.each = [this](const nlohmann::json& kept) {
      // Only the first element is kept; later ones are read and dropped.
      if (!first) first = kept;
      return true;
    };
  }

  std::optional<std::string> of(const nlohmann::json& reply) const {
    const nlohmann::json* kept = member(reply, "versions");
    if (kept == nullptr || !kept->is_array()) return std::nullopt;
    if (!first) return std::string();
    const std::string* id = text_of(*first, "id");
    return id != nullptr ? std::optional<std::string>(*id) : std::nullopt;
  }
};

}  // namespace

// A search by the name answers a few records whatever the folder holds; the first that is the
// named file in the folder is the one.
std::expected<std::optional<CloudFile>, std::string> ApiRemoteStore::file_in_folder(std::string_view folder_id,
                                                                                    std::string_view name) {
  std::optional<CloudFile> found;
  const JsonOutline record = members_outline({"id", "name", "updatedAt", "size", "folderId"});
  JsonOutline files;
  files.element = &record;
  // Once a record matches, later records are still read but ignored.
  files.each = [&](const nlohmann::json& file) {
    if (!found) found = file_named(file, folder_id, name);
    return true;
  };
  const auto reply =
      send(get_json, "/storage/search?q=" + url_component(name), JsonOutline{.members = {{"files", &files}}});
  if (!reply) return std::unexpected(reply.error());
  // Unlike the other queries, a 404 from the search is treated as a server error.
  const nlohmann::json* listed = *reply ? member(**reply, "files") : nullptr;
  if (listed == nullptr || !listed->is_array()) return std::unexpected(kind_text(ErrorKind::server));
  // The result is none when no record is the named file in that folder.
  return found;
}

std::expected<std::optional<RemoteVersion>, std::string> ApiRemoteStore::current_version(std::string_view id) {
  // `newest` must outlive the request, because the outline points into it and its callback fills
  // it.
  NewestKept newest;
  const JsonOutline current = members_outline({"size", "updatedAt"});
  const JsonOutline outline{.members = {{"current", &current}, {"versions", &newest.list}}};
  const auto reply = send(get_json, "/storage/files/" + url_component(id) + "/versions", outline);
  if (!reply) return std::unexpected(reply.error());
  // A 404 means the file is gone, which is reported as a version marked gone rather than as an
  // error.
  if (!*reply) return std::optional<RemoteVersion>(RemoteVersion{.gone = true});
  const nlohmann::json* kept = member(**reply, "current");
  const nlohmann::json* size = kept != nullptr ? member(*kept, "size") : nullptr;
  const nlohmann::json* updated = kept != nullptr ? member(*kept, "updatedAt") : nullptr;
  if (size == nullptr || !size->is_number_unsigned() || updated == nullptr || !updated->is_string()) {
    return std::unexpected(kind_text(ErrorKind::server));
  }
  // The fourth field is the id of the newest kept content, taken from the same reply.
  return std::optional<RemoteVersion>(
      RemoteVersion{false, updated->get<std::string>(), size->get<std::uint64_t>(), newest.of(**reply)});
}

std::expected<std::string, std::string> ApiRemoteStore::account() {
  const auto reply = send(get_json, "/auth/me", members_outline({"id", "email"}));
  if (!reply) return std::unexpected(reply.error());
  // The id comes before the email: the first of them that is a non-empty string is returned.
  for (const char* key : {"id", "email"}) {
    const nlohmann::json* value = *reply ? member(**reply, key) : nullptr;
    if (value != nullptr && value->is_string() && !value->get<std::string>().empty()) return value->get<std::string>();
  }
  // Reached on a 404 as well as when neither field is usable.
  return std::unexpected(kind_text(ErrorKind::server));
}

}  // namespace lumen
