#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/credential_store.hpp"

namespace lumen {

// Every entry of the program lives under this service name.
inline constexpr const char* kCredentialService = "Lumenhold Drive";
// The user name of the sign-in token's entry.
inline constexpr const char* kTokenUser = "auth-token";

// The store's published limits, checked before every call so that an entry that breaks one
// fails the same way on every system.
inline constexpr std::size_t kMaxUserBytes = 513;
inline constexpr std::size_t kMaxTargetNameBytes = 32'767;
inline constexpr std::size_t kMaxSecretUtf16Units = 1'280;

// One entry of the credential store, named by service and user.
struct CredentialEntry {
  std::string service;
  std::string user;
};

// The entry, or the text of the limit it breaks.
std::expected<CredentialEntry, std::string> make_credential_entry(std::string service, std::string user);

std::expected<std::string, std::string> read_secret(const CredentialEntry& entry);
// Refuses a secret over the size limit before the store is asked.
std::expected<void, std::string> write_secret(const CredentialEntry& entry, const std::string& secret);
std::expected<void, std::string> delete_secret(const CredentialEntry& entry);

// The store the commands use: the system's Secret Service unless another was installed (tests
// install an in-memory one). Installed once, before the first command.
void use_credential_store(std::shared_ptr<platform::CredentialStore> store);

}  // namespace lumen
