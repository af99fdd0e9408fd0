/*
 * Supplies the configuration, token and secret command bodies. Each ignores its handle, state or
 * text arguments and answers not_available(), so nothing is read or stored here.
 */
#include "src/commands/settings.hpp"

namespace lumen {

CommandResult<std::string> config_get(const AppHandle&) { return not_available(); }
CommandResult<Null> config_set(const AppHandle&, std::string) { return not_available(); }
CommandResult<std::optional<std::string>> token_get(TokenState&) { return not_available(); }
CommandResult<Null> token_set(TokenState&, std::string) { return not_available(); }
CommandResult<Null> token_clear(TokenState&) { return not_available(); }
CommandResult<std::optional<std::string>> secret_get(std::string) { return not_available(); }
CommandResult<Null> secret_set(std::string, std::string) { return not_available(); }
CommandResult<Null> secret_clear(std::string) { return not_available(); }

}  // namespace lumen
