/*
 * Keeps each source's last-run figures in backup-runs.json beside the backups file and lays them
 * back over a loaded store. run_figures_text writes one record per source that names an account;
 * apply_run_figures reads such records, drops any that miss a field or hold the wrong type, and
 * updates the matching sources in place. Text that does not parse, or has no "runs" array, leaves
 * the store untouched.
 */
#include "src/backups/run_figures.hpp"

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace lumen {
namespace {

struct RunFigures {
  std::string id;
  std::string account;
  std::uint64_t lastRun = 0;
  std::uint64_t fileCount = 0;
  std::uint64_t byteSize = 0;
};

std::optional<std::string> text_at(const nlohmann::json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::uint64_t> number_at(const nlohmann::json& record, const char* key) {
  const auto found = record.find(key);
  // Only an unsigned JSON number passes, so a negative or fractional count drops the whole record.
  if (found == record.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::optional<RunFigures> figures_of(const nlohmann::json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto id = text_at(record, "id");
  const auto account = text_at(record, "account");
  const auto last_run = number_at(record, "lastRun");
  const auto file_count = number_at(record, "fileCount");
  const auto byte_size = number_at(record, "byteSize");
  if (!id || !account || !last_run || !file_count || !byte_size) return std::nullopt;
  return RunFigures{*id, *account, *last_run, *file_count, *byte_size};
}

// A source's own figures give way only to those of the same account's runs that are not older:
// a backups.json that an earlier version wrote after these figures carries a later lastRun.
void apply(Store& store, const RunFigures& figures) {
  for (BackupSource& source : store.sources) {
    if (source.id != figures.id || source.account.empty() || source.account != figures.account) continue;
    // An equal lastRun still replaces: a source at 100 takes figures at 100 but keeps its own
    // against 99.
    if (figures.lastRun < source.lastRun) continue;
    source.lastRun = figures.lastRun;
    source.fileCount = figures.fileCount;
    source.byteSize = figures.byteSize;
  }
}

}  // namespace

std::filesystem::path run_figures_path(const std::filesystem::path& backups) {
  return backups.parent_path() / "backup-runs.json";
}

std::string run_figures_text(const Store& store) {
  nlohmann::ordered_json runs = nlohmann::ordered_json::array();
  for (const BackupSource& source : store.sources) {
    // A source without an account is left out, as apply would never match it.
    if (source.account.empty()) continue;
    runs.push_back({{"id", source.id},
                    {"account", source.account},
                    {"lastRun", source.lastRun},
                    {"fileCount", source.fileCount},
                    {"byteSize", source.byteSize}});
  }
  // Two-space indentation, with bytes that are not UTF-8 replaced rather than throwing.
  return nlohmann::ordered_json{{"runs", std::move(runs)}}.dump(2, ' ', false,
                                                                nlohmann::ordered_json::error_handler_t::replace);
}

void apply_run_figures(Store& store, std::string_view text) {
  // Parsed with exceptions off: bad text yields a discarded value, which is not an object, so
  // nothing is applied.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return;
  const auto runs = value.find("runs");
  if (runs == value.end() || !runs->is_array()) return;
  for (const auto& record : *runs) {
    if (const auto figures = figures_of(record)) apply(store, *figures);
  }
}

}  // namespace lumen
