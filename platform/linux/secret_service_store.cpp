/*
 * Keeps credentials in the desktop's Secret Service through libsecret, each entry found by its
 * service and user attributes. Reads, writes and removals are synchronous calls. A libsecret error
 * becomes one fixed text with the library's message appended.
 */
#include <libsecret/secret.h>

#include "platform/credential_store.hpp"

namespace lumen::platform {
namespace {

constexpr const char* kNoEntryText = "No matching entry found in the credential store";

// Entries are found by these two attributes only, so an entry written by another build of the
// program is found as long as service and user are the same.
const SecretSchema* schema() {
  // Built once, on first use; the attribute slots left zeroed end the attribute list.
  static const SecretSchema kSchema = [] {
    SecretSchema made{};
    made.name = "com.lumenhold.drive.Credential";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &kSchema;
}

// Takes the error over and turns it into the store's text.
std::string store_error_text(GError* error) {
  std::string text = "The system's credential store is not available";
  // A null error, as from a store call that failed without one, yields the fixed text alone.
  if (error != nullptr) {
    if (error->message != nullptr) text += std::string(": ") + error->message;
    g_error_free(error);
  }
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::string, std::string> read(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    // The attribute name and value pairs are variadic and must end with nullptr.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "user",
                                                user.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(store_error_text(error));
    // No error and no secret means nothing matched, which is reported as a missing entry and not
    // as a store failure.
    if (secret == nullptr) return std::unexpected(kNoEntryText);
    std::string text(secret);
    secret_password_free(secret);
    return text;
  }

  std::expected<void, std::string> write(const std::string& service, const std::string& user,
                                         const std::string& secret) override {
    GError* error = nullptr;
    // The entry's display label; for example, user alice and service mail give alice.mail.
    const std::string label = user + "." + service;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &error, "service", service.c_str(),
                                                       "user", user.c_str(), nullptr);
    if (!stored || error != nullptr) return std::unexpected(store_error_text(error));
    return {};
  }

  std::expected<void, std::string> remove(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "user",
                                                        user.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(store_error_text(error));
    // A false result with no error means no entry matched.
    if (!removed) return std::unexpected(kNoEntryText);
    return {};
  }
};

}  // namespace

// Each call makes a new store object; the store holds no state of its own.
std::shared_ptr<CredentialStore> secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace lumen::platform
