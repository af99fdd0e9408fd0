#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/http_client.hpp"
#include "core/remote_folders.hpp"
#include "src/shell/locked.hpp"
#include "src/vfs/remote_store.hpp"

namespace lumen {

// The process's current bearer token, as TokenState shares it.
using SharedToken = std::shared_ptr<Locked<std::string>>;

// A copy of the token, taken under its lock; empty when none is stored or the state is broken.
std::string current_token(const SharedToken& token_state);

// The remote store over the storage REST API. It keeps the API base, its handle on the token,
// which it reads afresh at every call so a new sign-in applies to a drive that is already
// mounted, and the ids of the folders it has found, so that many uploads into one folder look
// it up once. Safe to call from several threads.
// How long a request of the drive may go without a useful byte moving before it is given up. A
// request that stalls so is tried once more, so a service that stops answering fails the drive's
// operation in about half a minute, and the change stays kept for a later send.
inline constexpr std::chrono::seconds kDriveRequestIdleLimit{15};

class ApiRemoteStore final : public RemoteStore {
 public:
  ApiRemoteStore(std::string api_base, SharedToken token_state,
                 std::chrono::seconds idle_limit = kDriveRequestIdleLimit)
      : api_base_(std::move(api_base)),
        token_state_(std::move(token_state)),
        idle_limit_(idle_limit),
        connections_(make_connection_pool().value_or(nullptr)) {}

  Listing load_tree() override;
  std::expected<RemoteVersion, FetchFailure> fetch_to(const CloudFsNode& node,
                                                      const std::filesystem::path& dest) override;
  std::expected<SentFile, std::string> upload_new(std::string_view path, const std::filesystem::path& local) override;
  std::expected<SentFile, std::string> replace_content(std::string_view id, std::string_view name,
                                                       const std::filesystem::path& local) override;
  std::expected<std::string, std::string> create_folder(std::string_view path) override;
  std::expected<void, std::string> delete_remote(std::string_view id, bool is_dir) override;
  std::expected<bool, std::string> folder_is_empty(std::string_view id) override;
  std::expected<MovedItem, std::string> rename_remote(std::string_view id, std::string_view new_name,
                                                      bool is_dir) override;
  std::expected<MovedItem, std::string> move_remote(std::string_view id, std::string_view dest_path,
                                                    bool is_dir) override;
  std::expected<SentFile, std::string> upload_into(std::string_view folder_id, std::string_view path,
                                                   const std::filesystem::path& local) override;
  std::expected<MovedItem, std::string> move_into(std::string_view id, std::string_view folder_id,
                                                  std::string_view dest_path, bool is_dir) override;
  std::expected<std::optional<CloudFile>, std::string> file_in_folder(std::string_view folder_id,
                                                                      std::string_view name) override;
  std::expected<std::optional<RemoteVersion>, std::string> current_version(std::string_view id) override;
  std::expected<std::string, std::string> account() override;

  // The folder's id, creating missing folders on the way; none for the root (no request).
  std::expected<std::optional<std::string>, std::string> resolve_remote_folder(std::string_view path);

 private:
  std::expected<RemoteVersion, FetchFailure> download_current(const std::string& id, const std::filesystem::path& dest);

  // Drops every folder id found so far: a folder was deleted, renamed or moved, or one that
  // was found is no longer there.
  void forget_folders();

  // Every request of the store goes out through here, as operation(base, token, args...): under
  // the store's idle limit, with the token as it is at that moment, on a connection kept from
  // an earlier request where one is still fit for use.
  template <class Operation, class... Args>
  auto send(Operation operation, Args&&... args) {
    const RequestIdleLimit limit(idle_limit_);
    const KeepConnectionsIn keep(connections_.get());
    return operation(api_base_, current_token(token_state_), std::forward<Args>(args)...);
  }

  std::string api_base_;
  SharedToken token_state_;
  std::chrono::seconds idle_limit_;
  // Shared by the drive's threads (the pool locks its own data); none if it could not be made,
  // and every request then opens its own connection.
  OwnedConnectionPool connections_;
  // Guards the two below; held for copying in and out, never across a request.
  std::mutex folders_mutex_;
  FolderCache known_folders_;
  std::uint64_t folders_generation_ = 0;  // counts forget_folders, so a walk begun before one is not kept
};

}  // namespace lumen
