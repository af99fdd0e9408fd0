/*
 * Supplies the bodies for revealing and opening paths and URLs, removing or trashing a local file,
 * scanning folders and reporting the build. Each one ignores any argument and answers
 * not_available().
 */
#include "src/commands/openers.hpp"

namespace lumen {

CommandResult<Null> reveal(std::string) { return not_available(); }
CommandResult<Null> open_path(std::string) { return not_available(); }
CommandResult<Null> open_url(std::string) { return not_available(); }
CommandResult<Null> remove_file(std::string) { return not_available(); }
CommandResult<Null> trash_local(std::string) { return not_available(); }
CommandResult<std::vector<std::string>> scan_documents() { return not_available(); }
CommandResult<std::vector<LocalFile>> scan_dir(std::string) { return not_available(); }
CommandResult<std::string> app_build() { return not_available(); }

}  // namespace lumen
