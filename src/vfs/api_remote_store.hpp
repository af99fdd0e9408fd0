#pragma once

#include <memory>
#include <optional>
#include <string>

#include "src/shell/locked.hpp"
#include "src/vfs/remote_store.hpp"

namespace lumen {

// The process's current bearer token, as TokenState shares it.
using SharedToken = std::shared_ptr<Locked<std::string>>;

// A copy of the token, taken under its lock; empty when none is stored or the state is broken.
std::string current_token(const SharedToken& token_state);

// The remote store over the storage REST API. It keeps nothing between calls but the API base
// and its handle on the token, which it reads afresh at every call so a new sign-in applies to
// a drive that is already mounted.
class ApiRemoteStore final : public RemoteStore {
 public:
  ApiRemoteStore(std::string api_base, SharedToken token_state)
      : api_base_(std::move(api_base)), token_state_(std::move(token_state)) {}

  Listing load_tree() override;
  std::expected<void, std::string> fetch_to(const CloudFsNode& node, const std::filesystem::path& dest) override;
  std::expected<std::string, std::string> upload_new(std::string_view path,
                                                     const std::filesystem::path& local) override;
  std::expected<void, std::string> replace_content(std::string_view id, std::string_view name,
                                                   const std::filesystem::path& local) override;
  std::expected<std::string, std::string> create_folder(std::string_view path) override;
  std::expected<void, std::string> delete_remote(std::string_view id, bool is_dir) override;
  std::expected<void, std::string> rename_remote(std::string_view id, std::string_view new_name,
                                                 bool is_dir) override;
  std::expected<void, std::string> move_remote(std::string_view id, std::string_view dest_path,
                                               bool is_dir) override;
  std::expected<std::optional<RemoteVersion>, std::string> current_version(std::string_view id) override;
  std::expected<std::string, std::string> account() override;

  // The folder's id, creating missing folders on the way; none for the root (no request).
  std::expected<std::optional<std::string>, std::string> resolve_remote_folder(std::string_view path);

 private:
  std::string api_base_;
  SharedToken token_state_;
};

}  // namespace lumen
