#include "src/machine/settings.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_file.hpp"
#include "platform/unreadable_copy.hpp"
#include "src/machine/credentials.hpp"

namespace lumen {
namespace {

constexpr const char* kSettingsFile = "client.json";
constexpr const char* kEmptySettings = "{}";
constexpr const char* kNoConfigFolderText = "Could not find the configuration folder (HOME is not set).";

// config_get answers "{}" for a client.json it cannot read, and the page then saves its settings
// over it. Such a file is kept aside first, and the save waits until that has worked.
std::expected<void, std::string> set_aside_unreadable_settings(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error) || platform::read_utf8_file(file)) return {};
  auto bytes = platform::read_file_bytes(file);
  if (!bytes) return std::unexpected(bytes.error());
  return platform::keep_unreadable_copy(file, *bytes);
}

// Copies the text into the token state. A poisoned state keeps what it held.
void put_token(TokenState& state, const std::string& text) {
  if (auto guard = state.token->lock()) **guard = text;
}

}  // namespace

CommandResult<std::string> config_get(const AppHandle&) {
  const auto folder = platform::config_dir();
  if (!folder) return kEmptySettings;
  return platform::read_utf8_file(*folder / kSettingsFile).value_or(kEmptySettings);
}

CommandResult<Null> config_set(const AppHandle&, std::string data) {
  const auto folder = platform::private_config_dir();
  if (!folder) return std::unexpected(kNoConfigFolderText);
  const std::filesystem::path file = *folder / kSettingsFile;
  if (auto kept = set_aside_unreadable_settings(file); !kept) return std::unexpected(kept.error());
  auto written = platform::write_private_file(file, data);
  if (!written) return std::unexpected(written.error());
  return Null{};
}

CommandResult<std::optional<std::string>> token_get(TokenState& state) {
  auto entry = make_credential_entry(kCredentialService, kTokenUser);
  if (!entry) return std::nullopt;
  auto secret = read_secret(*entry);
  if (!secret) return std::nullopt;
  put_token(state, *secret);
  return *secret;
}

CommandResult<Null> token_set(TokenState& state, std::string token) {
  // The token state first, so a mounted cloud drive uses the new token even when the store fails.
  put_token(state, token);
  auto entry = make_credential_entry(kCredentialService, kTokenUser);
  if (!entry) return std::unexpected(entry.error());
  auto written = write_secret(*entry, token);
  if (!written) return std::unexpected(written.error());
  return Null{};
}

CommandResult<Null> token_clear(TokenState& state) {
  put_token(state, {});
  if (auto entry = make_credential_entry(kCredentialService, kTokenUser)) (void)delete_secret(*entry);
  return Null{};
}

CommandResult<std::optional<std::string>> secret_get(std::string key) {
  auto entry = make_credential_entry(kCredentialService, std::move(key));
  if (!entry) return std::nullopt;
  auto secret = read_secret(*entry);
  if (!secret) return std::nullopt;
  return *secret;
}

CommandResult<Null> secret_set(std::string key, std::string value) {
  auto entry = make_credential_entry(kCredentialService, std::move(key));
  if (!entry) return std::unexpected(entry.error());
  auto written = write_secret(*entry, value);
  if (!written) return std::unexpected(written.error());
  return Null{};
}

CommandResult<Null> secret_clear(std::string key) {
  if (auto entry = make_credential_entry(kCredentialService, std::move(key))) (void)delete_secret(*entry);
  return Null{};
}

}  // namespace lumen
