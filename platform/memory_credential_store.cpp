/*
 * Keeps credentials in memory, in a map keyed by service and user. One mutex is held for every
 * call. A missing entry gets the same text as in the Secret Service store.
 */
#include "platform/credential_store.hpp"

namespace lumen::platform {
namespace {

constexpr const char* kNoEntryText = "No matching entry found in the credential store";

}  // namespace

std::expected<std::string, std::string> MemoryCredentialStore::read(const std::string& service, const std::string& user) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find({service, user});
  if (found == entries_.end()) return std::unexpected(kNoEntryText);
  return found->second;
}

std::expected<void, std::string> MemoryCredentialStore::write(const std::string& service, const std::string& user,
                                                              const std::string& secret) {
  std::lock_guard lock(mutex_);
  // Writing an existing pair replaces its secret.
  entries_[{service, user}] = secret;
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::remove(const std::string& service, const std::string& user) {
  std::lock_guard lock(mutex_);
  // erase returns how many entries it removed; zero means the pair was never stored.
  if (entries_.erase({service, user}) == 0) return std::unexpected(kNoEntryText);
  return {};
}

std::size_t MemoryCredentialStore::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace lumen::platform
