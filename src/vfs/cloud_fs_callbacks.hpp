#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "src/drivehost/file_system.hpp"
#include "src/vfs/cloud_fs.hpp"

namespace lumen {

// Shared between the cloud drive's callback files.

CloudFsContext& cloud_context(drivehost::FileSystem* fs);
CloudFsHandle& cloud_handle(drivehost::FileContext file_context);

// The handle's path as of now (a rename through another open may change it).
std::string current_path(CloudFsContext& context, const CloudFsHandle& handle);

// A name the service would refuse is refused before anything changes: STATUS_NAME_TOO_LONG
// over 255 bytes, STATUS_OBJECT_NAME_INVALID for the rest it refuses. Nothing the cloud will
// never take may look saved.
drivehost::NTSTATUS cloud_name_status(std::string_view name);

// Whether the folder at path lists any item (the tree lock is taken here).
bool folder_has_children(CloudFsContext& context, std::string_view path);

// SetFileSize and OverwriteEx: the cache file cut or extended to new_size.
drivehost::NTSTATUS set_file_size_to(CloudFsContext& context, CloudFsHandle& handle, std::uint64_t new_size,
                                     drivehost::FileInfo* info);

// A close that changed nothing tries the item's kept change again only when no try of it is
// under way and the last one failed at least this long ago: with a stalled service each try
// takes about half a minute, and reads must not line tries up one after another (a quit waits for
// each). The caller holds files_mutex.
inline constexpr std::chrono::seconds kKeptChangePause{60};
bool may_try_kept_change(const DriveItem& item);

// A new file whose send may have reached the cloud unheard (a lost reply, an earlier drive's
// end) is looked for in its folder, as its next send would: when the cloud has this content
// there, the item takes that file's id, as if the send had been heard, so that a deletion or a
// rename acts on it. An I/O error when the cloud cannot say. The caller holds files_mutex
// (through `files`, let go during the look) and has claimed the item.
drivehost::NTSTATUS settle_earlier_send(CloudFsContext& context, std::unique_lock<std::mutex>& files,
                                        const std::shared_ptr<DriveItem>& item);

// Sends the changes the item keeps unsent once (none kept: success).
drivehost::NTSTATUS write_back_unsent(CloudFsContext& context, const std::shared_ptr<DriveItem>& item);

// A free path for a conflict copy of the file at path, beside it: "report.txt" -> "report
// (conflict copy).txt", then "report (conflict copy 2).txt". Takes the tree lock.
std::string conflict_copy_path(CloudFsContext& context, std::string_view path);

drivehost::NTSTATUS cloud_cleanup(drivehost::FileSystem* fs, drivehost::FileContext file_context,
                                  std::u16string_view name, std::uint32_t flags);
drivehost::NTSTATUS cloud_rename(drivehost::FileSystem* fs, drivehost::FileContext file_context,
                                 std::u16string_view name, std::u16string_view new_name, bool replace_if_exists);

}  // namespace lumen
