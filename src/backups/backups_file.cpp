#include "src/backups/backups_file.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/json_reader.hpp"
#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/private_folder.hpp"
#include "platform/unreadable_copy.hpp"

namespace lumen {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The strict parser marks a key given twice with a key that starts with this byte, which no
// key read from JSON text can hold.
bool is_repeat_mark(const std::string& key) { return !key.empty() && key.front() == '\xFF'; }

// A record object may not name any key twice.
bool has_repeated_key(const json& object) {
  for (const auto& [key, value] : object.items()) {
    if (is_repeat_mark(key)) return true;
  }
  return false;
}

bool text_value(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool bool_value(const json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool read_item(const json& value, ItemRec& item) {
  if (value.is_array()) {
    if (value.size() < 2 || value.size() > 3) return false;
    return u64_value(value[0], item.size) && u64_value(value[1], item.mtime) &&
           (value.size() == 2 || text_value(value[2], item.drive_file_id));
  }
  if (!value.is_object() || has_repeated_key(value)) return false;
  if (!read_u64(value, "size", item.size) || !read_u64(value, "mtime", item.mtime)) return false;
  if (!value.contains("drive_file_id")) return true;
  return read_text(value, "drive_file_id", item.drive_file_id);
}

bool read_source(const json& value, BackupSource& source) {
  if (value.is_array()) {
    return value.size() == 8 && text_value(value[0], source.id) && text_value(value[1], source.path) &&
           text_value(value[2], source.name) && text_value(value[3], source.driveRootId) &&
           bool_value(value[4], source.paused) && u64_value(value[5], source.lastRun) &&
           u64_value(value[6], source.fileCount) && u64_value(value[7], source.byteSize);
  }
  return value.is_object() && !has_repeated_key(value) && read_text(value, "id", source.id) &&
         read_text(value, "path", source.path) && read_text(value, "name", source.name) &&
         read_text(value, "driveRootId", source.driveRootId) && read_bool(value, "paused", source.paused) &&
         read_u64(value, "lastRun", source.lastRun) && read_u64(value, "fileCount", source.fileCount) &&
         read_u64(value, "byteSize", source.byteSize);
}

bool read_sources(const json& value, std::vector<BackupSource>& sources) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    BackupSource source;
    if (!read_source(element, source)) return false;
    sources.push_back(std::move(source));
  }
  return true;
}

// Both levels of the index are maps in which a repeated key keeps the later value.
bool read_index(const json& value, decltype(Store::index)& index) {
  if (!value.is_object()) return false;
  for (const auto& [source_id, items] : value.items()) {
    if (is_repeat_mark(source_id)) continue;
    if (!items.is_object()) return false;
    auto& entries = index[source_id];
    for (const auto& [rel_path, item_value] : items.items()) {
      if (is_repeat_mark(rel_path)) continue;
      ItemRec item;
      if (!read_item(item_value, item)) return false;
      entries[rel_path] = std::move(item);
    }
  }
  return true;
}

bool read_store(const json& value, Store& store) {
  if (value.is_array()) {
    return value.size() == 2 && read_sources(value[0], store.sources) && read_index(value[1], store.index);
  }
  if (!value.is_object() || has_repeated_key(value)) return false;
  const auto sources = value.find("sources");
  const auto index = value.find("index");
  return sources != value.end() && index != value.end() && read_sources(*sources, store.sources) &&
         read_index(*index, store.index);
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

}  // namespace

fs::path backups_path(const AppHandle&) {
  return platform::private_config_dir().value_or(".") / "backups.json";
}

std::expected<Store, std::string> parse_backups_json(std::string_view text) {
  // The JSON parser would skip a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark");
  auto document = parse_strict_json(text);
  if (!document) return std::unexpected("not one JSON value");
  Store store;
  if (!read_store(*document, store)) return std::unexpected("not a backup store");
  return store;
}

Store load_backups(const AppHandle& app) {
  const fs::path path = backups_path(app);
  auto text = read_file(path);
  if (!text) return {};
  auto store = parse_backups_json(*text);
  if (!store) {
    (void)platform::keep_unreadable_copy(path, *text);
    return {};
  }
  return std::move(*store);
}

std::string backups_json_text(const Store& store) {
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const auto& source : store.sources) sources.push_back(record_json(source));
  nlohmann::ordered_json index = nlohmann::ordered_json::object();
  for (const auto& [source_id, items] : store.index) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    // The map's keys are unique already; appending skips the ordered object's linear search
    // for an existing key, which made a save quadratic in the number of files.
    auto& members = entries.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(items.size());
    for (const auto& [rel_path, item] : items) {
      members.push_back(
          {rel_path, {{"size", item.size}, {"mtime", item.mtime}, {"drive_file_id", item.drive_file_id}}});
    }
    index[source_id] = std::move(entries);
  }
  const nlohmann::ordered_json root = {{"sources", std::move(sources)}, {"index", std::move(index)}};
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void save_backups(const AppHandle& app, const Store& store) {
  (void)platform::write_private_file(backups_path(app), backups_json_text(store));
}

}  // namespace lumen
