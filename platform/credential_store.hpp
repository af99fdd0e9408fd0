#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace lumen::platform {

// The system's store of secrets, one entry per (service, user). Every failure carries a text
// fit to show. A store that cannot be reached fails every call; nothing falls back to a file.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry's secret; fails when there is no entry or the store cannot be asked.
  virtual std::expected<std::string, std::string> read(const std::string& service, const std::string& user) = 0;
  virtual std::expected<void, std::string> write(const std::string& service, const std::string& user,
                                                 const std::string& secret) = 0;
  // Fails when there is no entry or the store cannot be asked.
  virtual std::expected<void, std::string> remove(const std::string& service, const std::string& user) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet) over D-Bus.
std::shared_ptr<CredentialStore> secret_service_store();

// Entries kept in memory for tests. The mutex guards only the map.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::string, std::string> read(const std::string& service, const std::string& user) override;
  std::expected<void, std::string> write(const std::string& service, const std::string& user,
                                         const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service, const std::string& user) override;

  std::size_t size();

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace lumen::platform
