#include "src/transfers/commands.hpp"

namespace lumen {

CommandResult<Null> download_to(const AppHandle&, std::string, std::string, std::string) { return not_available(); }
CommandResult<Null> upload_paths(const AppHandle&, std::string, std::vector<std::string>, std::optional<std::string>) {
  return not_available();
}
CommandResult<Null> download_sync(const AppHandle&, std::string, std::string, std::string) { return not_available(); }
CommandResult<std::string> upload_sync(const AppHandle&, std::string, std::string, std::string, std::string) {
  return not_available();
}
CommandResult<std::string> upload_to_folder(const AppHandle&, std::string, std::string, std::string,
                                            std::optional<std::string>) {
  return not_available();
}
CommandResult<Null> replace_sync(const AppHandle&, std::string, std::string, std::string, std::string) {
  return not_available();
}
CommandResult<Null> download_authed_to(std::string, std::string, std::string, std::optional<std::string>, std::string) {
  return not_available();
}
CommandResult<Null> download_with_headers_to(std::string, std::map<std::string, std::string>, std::string) {
  return not_available();
}

}  // namespace lumen
