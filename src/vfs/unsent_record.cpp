#include "src/vfs/unsent_record.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/io_error.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_file.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/earlier_names.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/cloud_names.hpp"

namespace lumen {
namespace {

// Where new files that no record names are put back, so their content is seen and sent.
constexpr std::string_view kRecoveredFolder = "Recovered files";

constexpr const char* kNewFileAttribute = "user.lumenhold.new";
constexpr const char* kUnsentAttribute = "user.lumenhold.unsent";

std::filesystem::path record_path(const std::filesystem::path& cache_folder) {
  return cache_folder / std::string(kUnsentRecordName);
}

// A name inside the cache folder, never a way out of it.
bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

struct RecordedChange {
  std::string account;
  WriteBackTarget target;
  nlohmann::json entry;  // as read, to be written back unchanged for another account
};

// A path the drive could have written itself: every name in it one the listing would show. A
// record or a mark is only a file in the cache folder, and one put there by anything else must not
// bring onto the drive a name the drive refuses everywhere.
bool is_drive_path(std::string_view path) {
  for (std::size_t at = 0;;) {
    const std::size_t end = std::min(path.find('\\', at), path.size());
    if (!is_listable_cloud_name(path.substr(at, end - at))) return false;
    if (end == path.size()) return true;
    at = end + 1;
  }
}

const nlohmann::json* text_member(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? &*found : nullptr;
}

std::optional<RecordedChange> change_from_entry(const nlohmann::json& entry, const std::filesystem::path& cache_folder) {
  if (!entry.is_object()) return std::nullopt;
  const auto* path = text_member(entry, "path");
  const auto* id = text_member(entry, "id");
  const auto* cache_name = text_member(entry, "cache_name");
  if (path == nullptr || id == nullptr || cache_name == nullptr) return std::nullopt;
  const std::string name = cache_name->get<std::string>();
  if (!is_drive_path(path->get<std::string>()) || !is_plain_file_name(name)) return std::nullopt;
  RecordedChange change;
  // An entry of a drive that recorded no account belongs to no one: kept, never sent.
  const auto* account = text_member(entry, "account");
  change.account = account != nullptr ? account->get<std::string>() : std::string("\x01unknown");
  change.target = WriteBackTarget{path->get<std::string>(), id->get<std::string>(), cache_folder / name};
  const auto* version = text_member(entry, "version");
  const auto size = entry.find("size");
  if (version != nullptr && size != entry.end() && size->is_number_unsigned()) {
    change.target.base = RemoteVersion{false, version->get<std::string>(), size->get<std::uint64_t>()};
  }
  change.entry = entry;
  return change;
}

std::optional<std::vector<RecordedChange>> changes_from_text(const std::string& text,
                                                             const std::filesystem::path& cache_folder) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<RecordedChange> changes;
  for (const auto& entry : value) {
    auto change = change_from_entry(entry, cache_folder);
    if (!change) return std::nullopt;
    changes.push_back(std::move(*change));
  }
  return changes;
}

// None when the record exists but cannot be read or understood; empty when there is none.
std::optional<std::vector<RecordedChange>> read_record(const std::filesystem::path& cache_folder) {
  std::error_code error;
  if (!std::filesystem::exists(record_path(cache_folder), error)) return std::vector<RecordedChange>{};
  const auto text = platform::read_utf8_file(record_path(cache_folder));
  if (!text) return std::nullopt;
  return changes_from_text(*text, cache_folder);
}

// Renamed, not deleted: the names in it may be all that tells which cache files hold edits.
void keep_record_aside(const std::filesystem::path& cache_folder) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::filesystem::path aside = record_path(cache_folder);
  aside += ".unreadable-" + std::to_string(seconds);
  std::error_code ignored;
  std::filesystem::rename(record_path(cache_folder), aside, ignored);
}

bool is_plain_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

nlohmann::json entry_of(CloudFsContext& context, const WriteBackTarget& target, const std::string& cache_name) {
  nlohmann::json entry{{"account", context.account},
                       {"path", target.path},
                       {"id", target.id},
                       {"cache_name", cache_name}};
  if (const auto base = base_version(context, target)) {
    entry["version"] = base->version;
    entry["size"] = base->size;
  }
  return entry;
}

// Whether the folder is the account's own cache folder (see account_cache_folder).
bool is_own_folder(const std::filesystem::path& folder, const std::string& account) {
  const auto name = account_cache_folder_name(account);
  return name && folder.filename() == *name;
}

struct UnsentMark {
  std::optional<std::string> account;  // none: the account whose own folder holds the file
  std::string path;
  std::string id;  // "" for a new file
};

std::optional<std::string> attribute_text(const std::filesystem::path& cache_path, const char* attribute) {
  // Sized first: some file systems keep values far longer than a page, and so a deep path.
  const ssize_t size = ::getxattr(cache_path.c_str(), attribute, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  const ssize_t length = ::getxattr(cache_path.c_str(), attribute, text.data(), text.size());
  if (length <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// None when the file carries no readable mark. A change of a file the cloud has wins over a new
// file's mark the same file may still carry from before its first send.
std::optional<UnsentMark> read_unsent_mark(const std::filesystem::path& cache_path) {
  auto text = attribute_text(cache_path, kUnsentAttribute);
  const bool is_new = !text;
  if (is_new) text = attribute_text(cache_path, kNewFileAttribute);
  if (!text) return std::nullopt;
  const auto value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto* account = text_member(value, "account");
  const auto* path = text_member(value, "path");
  const auto* id = text_member(value, "id");
  if (path == nullptr || !is_drive_path(path->get<std::string>())) return std::nullopt;
  if (!is_new && (account == nullptr || id == nullptr || id->get<std::string>().empty())) return std::nullopt;
  UnsentMark mark{std::nullopt, path->get<std::string>(), is_new ? "" : id->get<std::string>()};
  if (account != nullptr) mark.account = account->get<std::string>();
  return mark;
}

// Changes whose cache files name them and no record does: each goes back to the path its cache
// file names. A new file that names none (its drive ended before it could say) goes into
// "Recovered files"; an empty one holds nothing and goes. Another account's stay for its drive.
std::vector<WriteBackTarget> marked_changes(CloudFsContext& context, const std::set<std::string, std::less<>>& recorded) {
  std::vector<WriteBackTarget> found;
  const bool own_folder = is_own_folder(context.cache_dir, context.account);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(context.cache_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (recorded.contains(name) || is_unsent_record_file(name) || !is_plain_regular_file(entry.path())) continue;
    if (const auto mark = read_unsent_mark(entry.path())) {
      if (mark->account ? *mark->account == context.account : own_folder) {
        found.push_back(WriteBackTarget{mark->path, mark->id, entry.path()});
      }
      continue;
    }
    if (!name.starts_with("new-")) continue;
    std::error_code size_error;
    if (entry.file_size(size_error) == 0 && !size_error) {
      std::filesystem::remove(entry.path(), size_error);
      continue;
    }
    found.push_back(WriteBackTarget{joined_path(kRecoveredFolder, name), "", entry.path()});
  }
  return found;
}

bool is_recovered(const WriteBackTarget& target) {
  return split_parent(target.path).first == kRecoveredFolder;
}

// A new file whose folder is gone from the cloud (deleted or moved elsewhere since its drive
// ended) goes into "Recovered files" instead of making the folder again where the cloud no
// longer has it. The folder is made in the cloud first; until it can be, the files wait where
// they are (their cache files keep them for the next mount).
void place_recovered_files(CloudFsContext& context, std::vector<WriteBackTarget>& targets) {
  bool into_recovered = false;
  for (WriteBackTarget& target : targets) {
    if (target.id.empty() && !is_recovered(target) && !folder_id_of(context, target.path)) {
      target.path = joined_path(kRecoveredFolder, split_parent(target.path).second);
    }
    into_recovered = into_recovered || is_recovered(target);
  }
  if (!into_recovered) return;
  const auto folder = context.store->create_folder(kRecoveredFolder);
  if (!folder) {
    std::erase_if(targets, is_recovered);
    return;
  }
  const std::unique_lock tree(context.tree_mutex);
  if (!context.tree.nodes.contains(kRecoveredFolder)) {
    insert_node(context.tree, kRecoveredFolder, CloudFsNode{*folder, 0, 0, true});
  }
}

// Replaces the folder's record by the entries, or removes it when there are none. False when
// that failed: the old record then stands.
bool rewrite_record(const std::filesystem::path& folder, const nlohmann::json& entries) {
  std::error_code error;
  if (entries.empty()) return std::filesystem::remove(record_path(folder), error) || !error;
  return platform::write_private_file(record_path(folder), entries.dump(), RecordWrite::durable).has_value();
}

// Whether the shared record's change of the account may move into the own folder: it names a
// file the own record does not, or the own record took this very entry by a move that ended
// before its file went. Another change of the same file stays where it is.
bool may_take(const RecordedChange& change, const std::vector<RecordedChange>& own_changes) {
  const std::string name = cache_name_of(change.target.cache_path);
  for (const RecordedChange& own : own_changes) {
    if (cache_name_of(own.target.cache_path) == name) return own.entry == change.entry;
  }
  return true;
}

}  // namespace

std::set<std::string, std::less<>> recorded_unsent_names(const std::filesystem::path& cache_folder) {
  std::set<std::string, std::less<>> names;
  if (const auto changes = read_record(cache_folder)) {
    for (const RecordedChange& change : *changes) names.insert(cache_name_of(change.target.cache_path));
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(cache_folder, error)) {
    if (is_plain_regular_file(entry.path()) && read_unsent_mark(entry.path())) {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

bool holds_unsent_change(const std::filesystem::path& cache_folder, std::string_view name) {
  const std::filesystem::path file = cache_folder / std::string(name);
  if (is_plain_regular_file(file) && read_unsent_mark(file)) return true;
  const auto changes = read_record(cache_folder);
  return changes && std::any_of(changes->begin(), changes->end(), [&](const RecordedChange& change) {
           return cache_name_of(change.target.cache_path) == name;
         });
}

int mark_unsent_cache_file(int cache_fd, const std::filesystem::path& cache_path, const std::string& account,
                           const std::string& path, const std::string& id) {
  nlohmann::json note{{"path", path}};
  // A new file's mark is set and removed for every file copied onto the drive. ext4 keeps a
  // value of up to about 56 bytes (with this name) in the inode itself, where each costs a few
  // microseconds; a longer one takes a disk block of its own, and removing it frees the block
  // through the journal: 0.1 to 0.4 ms a file. Where the folder's name says the account, the
  // mark leaves it out, and a short path fits.
  if (!id.empty() || !is_own_folder(cache_path.parent_path(), account)) note["account"] = account;
  if (!id.empty()) note["id"] = id;
  const std::string text = note.dump();
  const char* attribute = id.empty() ? kNewFileAttribute : kUnsentAttribute;
  const int marked = cache_fd >= 0 ? ::fsetxattr(cache_fd, attribute, text.data(), text.size(), 0)
                                   : ::setxattr(cache_path.c_str(), attribute, text.data(), text.size(), 0);
  return marked == 0 ? 0 : errno;
}

bool mark_new_cache_file(int cache_fd, const std::filesystem::path& cache_path, const std::string& account,
                         const std::string& path) {
  return cache_fd >= 0 && mark_unsent_cache_file(cache_fd, cache_path, account, path, "") == 0;
}

void unmark_cache_file(const std::filesystem::path& cache_path) {
  ::removexattr(cache_path.c_str(), kNewFileAttribute);
  ::removexattr(cache_path.c_str(), kUnsentAttribute);
}

bool is_unsent_record_file(std::string_view name) {
  const std::string record(kUnsentRecordName);
  return name == record || name.starts_with(record + ".") || name.starts_with("." + record + ".");
}

std::expected<void, int> save_unsent_record(CloudFsContext& context, RecordWrite how) {
  if (context.cache_dir.empty()) return {};
  nlohmann::json entries = nlohmann::json::array();
  for (const std::string& foreign : context.foreign_unsent) entries.push_back(nlohmann::json::parse(foreign));
  // Changes still in an open are recorded as they are made: the open may never close. Those whose
  // cache files name them need no entry.
  for (const auto& [path, item] : context.items) {
    if (item->is_dir || item->marked) continue;
    const std::string name = cache_name_of(item->cache_path);
    if (item->holds_changes()) {
      entries.push_back(entry_of(context, target_of(*item), name));
    } else if (item->recorded_as_new) {
      // As its mark would have it: a new file, which the next mount finds in the cloud.
      entries.push_back(entry_of(context, WriteBackTarget{item->path, "", item->cache_path}, name));
    }
  }
  context.unsent_recorded = entries.size() > context.foreign_unsent.size();
  if (entries.empty()) {
    std::error_code error;
    std::filesystem::remove(record_path(context.cache_dir), error);
    if (error) return std::unexpected(error.value());
    return {};
  }
  // Replaced whole by a rename, so a crash leaves the old record or the new one; private to the
  // user, as the cache files are. A record that cannot be written leaves the old one.
  const auto written = platform::write_private_file(record_path(context.cache_dir), entries.dump(), how);
  if (!written) return std::unexpected(platform::os_error_number(written.error()));
  return {};
}

void restore_unsent(CloudFsContext& context) {
  const auto changes = read_record(context.cache_dir);
  if (!changes) keep_record_aside(context.cache_dir);
  std::set<std::string, std::less<>> recorded;
  std::vector<WriteBackTarget> mine;
  {
    const std::lock_guard files(context.files_mutex);
    for (const RecordedChange& change : changes.value_or(std::vector<RecordedChange>{})) {
      recorded.insert(cache_name_of(change.target.cache_path));
      if (change.account != context.account) {
        context.foreign_unsent.push_back(change.entry.dump());
      } else if (is_plain_regular_file(change.target.cache_path)) {
        mine.push_back(change.target);
      }
    }
  }
  // Only with a record that could be read: otherwise its new files are not orphans.
  if (changes) {
    for (WriteBackTarget& target : marked_changes(context, recorded)) mine.push_back(std::move(target));
  }
  {
    const std::shared_lock tree(context.tree_mutex);
    for (WriteBackTarget& target : mine) {
      target.path = path_as_the_tree_has_it(context.tree, target.path, target.id);
    }
  }
  place_recovered_files(context, mine);
  // A change no record names is kept by its cache file's mark, set anew for the path it goes to
  // now; where no mark can be set, the record lists it from here on.
  std::set<std::string, std::less<>> marked;
  for (const WriteBackTarget& target : mine) {
    const std::string name = cache_name_of(target.cache_path);
    if (!recorded.contains(name) &&
        mark_unsent_cache_file(-1, target.cache_path, context.account, target.path, target.id) == 0) {
      marked.insert(name);
    }
  }
  if (mine.empty() && context.foreign_unsent.empty()) return;
  std::vector<std::shared_ptr<DriveItem>> kept;
  {
    const std::lock_guard files(context.files_mutex);
    {
      const std::unique_lock tree(context.tree_mutex);
      for (const WriteBackTarget& target : mine) {
        kept.push_back(keep_unsent_item(context, target, marked.contains(cache_name_of(target.cache_path))));
        // A new file is in no listing of the cloud, though its change will upload it.
        if (target.id.empty() && !context.tree.nodes.contains(target.path)) {
          insert_node(context.tree, target.path, CloudFsNode{"", 0, 0, false, "", kept.back()->number});
        }
      }
    }
    // Not written, the old record stands, and it names these changes too.
    (void)save_unsent_record(context);
  }
  for (const auto& item : kept) (void)write_back_unsent(context, item);
}

namespace {

// The account's changes in the shared folder that their cache files' marks name (no record
// does) move with their files; a copy of the cloud's file of the same name is replaced.
void take_marked_files(const std::filesystem::path& shared_folder, const std::filesystem::path& own_folder,
                       const std::string& account, const std::set<std::string, std::less<>>& recorded) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(shared_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (recorded.contains(name) || !is_plain_regular_file(entry.path())) continue;
    const auto mark = read_unsent_mark(entry.path());
    if (mark && mark->account == account) ::rename(entry.path().c_str(), (own_folder / name).c_str());
  }
}

}  // namespace

void take_account_unsent(const std::filesystem::path& shared_folder, const std::filesystem::path& own_folder,
                         const std::string& account) {
  const auto shared = read_record(shared_folder);
  const auto own = read_record(own_folder);
  if (shared) {
    std::set<std::string, std::less<>> recorded;
    for (const RecordedChange& change : *shared) recorded.insert(cache_name_of(change.target.cache_path));
    take_marked_files(shared_folder, own_folder, account, recorded);
  }
  // An unreadable record is left as it is: the names in it may be all that protects the files.
  if (!shared || !own) return;
  nlohmann::json own_entries = nlohmann::json::array();
  for (const RecordedChange& change : *own) own_entries.push_back(change.entry);
  std::vector<const RecordedChange*> taken;
  for (const RecordedChange& change : *shared) {
    if (change.account != account || !may_take(change, *own)) continue;
    taken.push_back(&change);
    if (std::find(own_entries.begin(), own_entries.end(), change.entry) == own_entries.end()) {
      own_entries.push_back(change.entry);
    }
  }
  if (taken.empty() || !rewrite_record(own_folder, own_entries)) return;
  std::set<const RecordedChange*> moved;
  for (const RecordedChange* change : taken) {
    const std::filesystem::path& from = change->target.cache_path;
    struct stat status {};
    const bool gone = ::lstat(from.c_str(), &status) != 0 && errno == ENOENT;
    // A file of the same name in the own folder is a copy of the cloud's, which the change replaces.
    if (gone || (is_plain_regular_file(from) && ::rename(from.c_str(), (own_folder / from.filename()).c_str()) == 0)) {
      moved.insert(change);
    }
  }
  nlohmann::json kept = nlohmann::json::array();
  for (const RecordedChange& change : *shared) {
    if (!moved.contains(&change)) kept.push_back(change.entry);
  }
  (void)rewrite_record(shared_folder, kept);
}

}  // namespace lumen
