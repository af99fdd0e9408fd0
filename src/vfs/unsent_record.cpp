#include "src/vfs/unsent_record.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/platform/atomic_file.hpp"
#include "src/platform/text_file.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/path_key.hpp"

namespace lumen {
namespace {

std::filesystem::path record_path(const std::filesystem::path& cache_folder) {
  return cache_folder / std::string(kUnsentRecordName);
}

// A name inside the cache folder, never a way out of it.
bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::optional<std::vector<WriteBackTarget>> targets_from_text(const std::string& text,
                                                              const std::filesystem::path& cache_folder) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<WriteBackTarget> targets;
  for (const auto& entry : value) {
    if (!entry.is_object()) return std::nullopt;
    const auto path = entry.find("path");
    const auto id = entry.find("id");
    const auto cache_name = entry.find("cache_name");
    if (path == entry.end() || id == entry.end() || cache_name == entry.end() || !path->is_string() ||
        !id->is_string() || !cache_name->is_string()) {
      return std::nullopt;
    }
    const std::string name = cache_name->get<std::string>();
    if (path->get<std::string>().empty() || !is_plain_file_name(name)) return std::nullopt;
    targets.push_back(WriteBackTarget{path->get<std::string>(), path_key(path->get<std::string>()),
                                      id->get<std::string>(), cache_folder / name});
  }
  return targets;
}

// None when the record exists but cannot be read or understood; empty when there is none.
std::optional<std::vector<WriteBackTarget>> read_record(const std::filesystem::path& cache_folder) {
  std::error_code error;
  if (!std::filesystem::exists(record_path(cache_folder), error)) return std::vector<WriteBackTarget>{};
  const auto text = platform::read_utf8_file(record_path(cache_folder));
  if (!text) return std::nullopt;
  return targets_from_text(*text, cache_folder);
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

}  // namespace

std::set<std::string, std::less<>> recorded_unsent_names(const std::filesystem::path& cache_folder) {
  std::set<std::string, std::less<>> names;
  const auto targets = read_record(cache_folder);
  if (!targets) return names;
  for (const WriteBackTarget& target : *targets) names.insert(cache_name_of(target.cache_path));
  return names;
}

bool is_unsent_record_file(std::string_view name) {
  const std::string record(kUnsentRecordName);
  return name == record || name.starts_with(record + ".") || name.starts_with("." + record + ".");
}

void save_unsent_record(CloudFsContext& context) {
  if (context.cache_dir.empty()) return;
  nlohmann::json entries = nlohmann::json::array();
  std::set<std::string, std::less<>> listed;
  for (const auto& [name, use] : context.cache_uses) {
    if (!use.unsent) continue;
    entries.push_back({{"path", use.unsent->path}, {"id", use.unsent->id}, {"cache_name", name}});
    listed.insert(name);
  }
  // An open the kernel left behind at unmount keeps its changes only as a dirty open: they
  // become kept unsent at its Close, after the last rewrite of the record.
  for (const CloudFsHandle* handle : context.handles) {
    if (handle->is_dir || !handle->dirty || handle->unlinked) continue;
    const std::string name = cache_name_of(handle->cache_path);
    if (name.empty() || !listed.insert(name).second) continue;
    entries.push_back({{"path", handle->path}, {"id", handle->id}, {"cache_name", name}});
  }
  context.unsent_recorded = !entries.empty();
  if (entries.empty()) {
    std::error_code ignored;
    std::filesystem::remove(record_path(context.cache_dir), ignored);
    return;
  }
  // A record that cannot be written leaves the old one, which still protects what it names.
  (void)platform::write_file_atomic(record_path(context.cache_dir), entries.dump());
}

void restore_unsent(CloudFsContext& context) {
  const auto targets = read_record(context.cache_dir);
  if (!targets) {
    keep_record_aside(context.cache_dir);
    return;
  }
  if (targets->empty()) return;
  std::vector<std::string> names;
  {
    const std::lock_guard files(context.files_mutex);
    const std::unique_lock tree(context.tree_mutex);
    for (const WriteBackTarget& target : *targets) {
      if (!is_plain_regular_file(target.cache_path)) continue;
      const std::string name = cache_name_of(target.cache_path);
      auto [use, added] = context.cache_uses.try_emplace(name, name);
      use->second.unsent = target;
      names.push_back(name);
    }
    keep_unsent_new_files(context);
    context.unsent_recorded = true;
  }
  for (const std::string& name : names) (void)write_back_unsent(context, name);
  const std::lock_guard files(context.files_mutex);
  save_unsent_record(context);
}

}  // namespace lumen
