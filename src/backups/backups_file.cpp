#include "src/backups/backups_file.hpp"

namespace lumen {

std::filesystem::path backups_path(const AppHandle&) { return "backups.json"; }
Store load_backups(const AppHandle&) { return {}; }
void save_backups(const AppHandle&, const Store&) {}
std::string backups_json_text(const Store&) { return {}; }
std::expected<Store, std::string> parse_backups_json(std::string_view) { return std::unexpected("not available"); }

}  // namespace lumen
