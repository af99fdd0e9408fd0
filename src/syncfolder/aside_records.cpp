/*
 * Keeps one small JSON file per set-aside file in the sync-aside folder under app data, named by
 * the caller's id plus ".json". Writing refuses non-UTF-8 paths, makes the private folder, and
 * writes the record durably. Listing reads each file whose name ends in ".json" and does not start
 * with a dot, and keeps only records whose two paths pass is_well_formed. Dropping removes a
 * record's file and ignores failure.
 */
#include "src/syncfolder/aside_records.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "platform/env.hpp"
#include "platform/io_error.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_file.hpp"

namespace lumen {
namespace {

constexpr std::string_view kAsidePrefix = ".lhaside.";
constexpr std::string_view kRecordSuffix = ".json";

std::optional<std::filesystem::path> records_folder() {
  const auto data = platform::app_data_dir();
  if (!data) return std::nullopt;
  return *data / "sync-aside";
}

// "/a/b.txt" gives folder "/a" and name "b.txt". With no slash, rfind gives npos, so both
// functions return the whole path; is_well_formed rejects such a path anyway because it needs a
// leading slash.
std::string_view folder_of(std::string_view path) { return path.substr(0, path.rfind('/')); }

std::string_view name_of(std::string_view path) { return path.substr(path.rfind('/') + 1); }

bool is_utf8(std::string_view text) { return lossy_utf8(text) == text; }

// Both absolute, in one folder, the aside under a name of ours: anything else is no record of ours.
bool is_well_formed(const AsideRecord& record) {
  // For example, path "/s/a.txt" with aside "/s/.lhaside.7" passes; an aside "/t/.lhaside.7" or
  // "/s/x" fails, and so does a path "/s/" with its empty name.
  return record.path.starts_with('/') && record.aside.starts_with('/') &&
         folder_of(record.path) == folder_of(record.aside) && name_of(record.aside).starts_with(kAsidePrefix) &&
         !name_of(record.path).empty();
}

std::optional<AsideRecord> read_record(const std::filesystem::path& file) {
  const auto text = platform::read_file_bytes(file);
  if (!text) return std::nullopt;
  // The non-throwing parse yields a discarded value on bad JSON, which is not an object, so a torn
  // or foreign file is skipped instead of throwing.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto path = json.find("path");
  const auto aside = json.find("aside");
  if (path == json.end() || aside == json.end() || !path->is_string() || !aside->is_string()) return std::nullopt;
  AsideRecord record{path->get<std::string>(), aside->get<std::string>()};
  if (!is_well_formed(record)) return std::nullopt;
  return record;
}

// Names starting with a dot are skipped, so a hidden ".x.json" is never read as a record.
bool is_record_name(const std::string& name) { return name.ends_with(kRecordSuffix) && !name.starts_with('.'); }

}  // namespace

std::string aside_name(std::string_view id) { return std::string(kAsidePrefix) + std::string(id); }

std::expected<std::filesystem::path, int> write_aside_record(const AsideRecord& record, std::string_view id) {
  // A record is JSON text; a path that is not UTF-8 could not be written into one whole.
  if (!is_utf8(record.path) || !is_utf8(record.aside)) return std::unexpected(EILSEQ);
  const auto folder = records_folder();
  if (!folder) return std::unexpected(ENOENT);
  (void)platform::private_data_dir();
  if (const auto made = platform::ensure_private_folder(*folder); !made) {
    return std::unexpected(platform::os_error_number(made.error()));
  }
  // The record's file and the aside name share the same id, which ties them together.
  const std::filesystem::path file = *folder / (std::string(id) + std::string(kRecordSuffix));
  const std::string text = nlohmann::json{{"path", record.path}, {"aside", record.aside}}.dump();
  // The durable write means the record is on disk before the caller moves the file aside, so a
  // process ended right after the move still leaves a record to recover from.
  if (const auto written = platform::write_private_file(file, text, platform::Durability::durable); !written) {
    return std::unexpected(platform::os_error_number(written.error()));
  }
  return file;
}

std::vector<KeptAsideRecord> kept_aside_records() {
  std::vector<KeptAsideRecord> kept;
  const auto folder = records_folder();
  if (!folder) return kept;
  std::error_code error;
  // A missing folder, or an error while opening or advancing it, ends the listing with what was
  // gathered so far, possibly nothing.
  for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
    if (!is_record_name(it->path().filename().native())) continue;
    if (auto record = read_record(it->path())) kept.push_back({it->path(), std::move(*record)});
  }
  return kept;
}

void drop_aside_record(const std::filesystem::path& file) {
  std::error_code ignored;
  // If removal fails, the record stays and is finished again at a later listing.
  std::filesystem::remove(file, ignored);
}

}  // namespace lumen
