#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/vfs/tree.hpp"

namespace lumen {

// A full listing and whether it is the remote drive's: a failed listing still gives a tree
// (the root and whatever the store adds itself) so a reload never leaves the drive empty-handed,
// and failure says why it is not the real one.
struct Listing {
  CloudFsTree tree;
  std::optional<std::string> failure;
};

// A cloud file as it is now: its version (the service's date of its last change) and size, or
// that it is gone.
struct RemoteVersion {
  bool gone = false;
  std::string version = {};
  std::uint64_t size = 0;
  // The id of the newest earlier content the cloud keeps of the file ("" when it keeps none).
  // The service keeps each content it replaces, so this tells a change of content from a rename,
  // which dates the file anew too. None when the store cannot tell.
  std::optional<std::string> newest_kept = {};
};

// Where a send put the content: the cloud file's id, and the cloud's version of the file as
// the service's reply told it (its size is what went up); none when the reply did not say.
struct SentFile {
  std::string id;
  std::optional<RemoteVersion> version = {};
};

// A file the cloud has: its id and its version and size now.
struct CloudFile {
  std::string id;
  RemoteVersion now;
};

// Where a rename or a move left the item: the cloud's new version of it (the service dates an
// item anew when it moves), as the reply told it; none when the reply did not say.
struct MovedItem {
  std::optional<std::string> version = {};
};

// Why a fetch failed: a text, and the errno of the write into the cache that failed, when that
// was the cause (0 otherwise), so that a full disk reaches the reader as such.
struct FetchFailure {
  std::string text;
  int local_errno = 0;
};

// The cloud drive's only way to the remote drive. Failures are texts that the drive's callers
// never show (a fetch's with the local errno besides). Paths are drive paths ("\" separators, no
// leading or trailing "\", "" = root).
class RemoteStore {
 public:
  virtual ~RemoteStore() = default;

  // A full listing; never fails, and says when the tree is not the remote drive's (see Listing).
  virtual Listing load_tree() = 0;
  // The file's content as the cloud has it now, which may be another version than the node's
  // (another computer changed it since the listing): written to dest whole, or dest is left as
  // it was. Answers the version it is ("" when the store tells none) and its length; a body of
  // another length than the store tells for it never passes for the file.
  virtual std::expected<RemoteVersion, FetchFailure> fetch_to(const CloudFsNode& node,
                                                              const std::filesystem::path& dest) = 0;
  virtual std::expected<SentFile, std::string> upload_new(std::string_view path,
                                                          const std::filesystem::path& local) = 0;
  virtual std::expected<SentFile, std::string> replace_content(std::string_view id, std::string_view name,
                                                               const std::filesystem::path& local) = 0;
  virtual std::expected<std::string, std::string> create_folder(std::string_view path) = 0;
  virtual std::expected<void, std::string> delete_remote(std::string_view id, bool is_dir) = 0;
  // Whether the cloud's folder holds nothing now, whatever the drive's tree shows of it (the web
  // or another computer may have put items there since it was listed). A folder the cloud no
  // longer has holds nothing.
  virtual std::expected<bool, std::string> folder_is_empty(std::string_view id) = 0;
  virtual std::expected<MovedItem, std::string> rename_remote(std::string_view id, std::string_view new_name,
                                                              bool is_dir) = 0;
  // dest_path "" is the drive's root.
  virtual std::expected<MovedItem, std::string> move_remote(std::string_view id, std::string_view dest_path,
                                                            bool is_dir) = 0;

  // The same two, addressed by the id of the folder the item goes into as the drive's tree
  // knows it ("" = the drive's root), so that a folder renamed or moved meanwhile still takes
  // it and no folder is made on the way; the path still names the item. A store that has no
  // ids of its own finds the folder by the path.
  virtual std::expected<SentFile, std::string> upload_into(std::string_view, std::string_view path,
                                                           const std::filesystem::path& local) {
    return upload_new(path, local);
  }
  virtual std::expected<MovedItem, std::string> move_into(std::string_view id, std::string_view,
                                                          std::string_view dest_path, bool is_dir) {
    return move_remote(id, dest_path, is_dir);
  }

  // The file the cloud has under exactly this name in the folder of that id ("" = the drive's
  // root); none when there is none, or when this store cannot tell.
  virtual std::expected<std::optional<CloudFile>, std::string> file_in_folder(std::string_view, std::string_view) {
    return std::optional<CloudFile>();
  }

  // The cloud's current version of the file; none when this store cannot tell, and then a
  // write-back replaces the file unchecked.
  virtual std::expected<std::optional<RemoteVersion>, std::string> current_version(std::string_view) {
    return std::optional<RemoteVersion>();
  }
  // Who the drive belongs to: the account the store acts for ("" when it acts for no account
  // in particular). Unsent changes are kept under it, and only its own are sent.
  virtual std::expected<std::string, std::string> account() { return std::string(); }
};

}  // namespace lumen
