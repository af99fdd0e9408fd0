/*
 * Reads, writes and deletes secrets in one credential store shared across the process, created on
 * first use unless use_credential_store installed one earlier. Length limits are checked before
 * the store is reached, and a read secret that is not valid UTF-8 is refused rather than returned.
 */
#include "src/machine/credentials.hpp"

#include <mutex>

#include "platform/unicode_text.hpp"

namespace lumen {
namespace {

// Guards only the pointer; never held across a call into the store.
std::mutex g_store_mutex;
std::shared_ptr<platform::CredentialStore> g_store;

std::shared_ptr<platform::CredentialStore> active_store() {
  std::lock_guard lock(g_store_mutex);
  // The first caller creates the system store and later callers share it; the copy returned lets
  // each call into the store run after the lock is released.
  if (!g_store) g_store = platform::secret_service_store();
  return g_store;
}

}  // namespace

std::expected<CredentialEntry, std::string> make_credential_entry(std::string service, std::string user) {
  if (user.size() > kMaxUserBytes) return std::unexpected("The credential's user name is too long.");
  if (user.size() + 1 + service.size() > kMaxTargetNameBytes) return std::unexpected("The credential's name is too long.");
  return CredentialEntry{std::move(service), std::move(user)};
}

std::expected<std::string, std::string> read_secret(const CredentialEntry& entry) {
  auto secret = active_store()->read(entry.service, entry.user);
  // A store error passes through unchanged; only a secret that was read is checked.
  if (secret && !platform::is_valid_utf8(*secret)) return std::unexpected("The stored secret is not valid text.");
  return secret;
}

std::expected<void, std::string> write_secret(const CredentialEntry& entry, const std::string& secret) {
  if (platform::utf16_length(secret) > kMaxSecretUtf16Units) {
    return std::unexpected("The secret is too long for the credential store.");
  }
  return active_store()->write(entry.service, entry.user, secret);
}

std::expected<void, std::string> delete_secret(const CredentialEntry& entry) {
  return active_store()->remove(entry.service, entry.user);
}

void use_credential_store(std::shared_ptr<platform::CredentialStore> store) {
  std::lock_guard lock(g_store_mutex);
  g_store = std::move(store);
}

}  // namespace lumen
