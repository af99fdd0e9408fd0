/*
 * Declares the commands behind the page's settings: client.json in the configuration folder, the
 * sign-in token kept both in TokenState and in the credential store, and named secrets kept in the
 * store by key.
 */
#pragma once

#include <optional>
#include <string>

#include "src/host/command_result.hpp"
#include "src/host/states.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {

// The interface's settings file, the sign-in token and named secrets.
CommandResult<std::string> config_get(const AppHandle& app);
// Before writing, an existing client.json that cannot be read as UTF-8 is kept aside; the save
// fails if that does.
CommandResult<Null> config_set(const AppHandle& app, std::string data);
CommandResult<std::optional<std::string>> token_get(TokenState& state);
CommandResult<Null> token_set(TokenState& state, std::string token);
CommandResult<Null> token_clear(TokenState& state);
CommandResult<std::optional<std::string>> secret_get(std::string key);
CommandResult<Null> secret_set(std::string key, std::string value);
CommandResult<Null> secret_clear(std::string key);

}  // namespace lumen
