#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "src/drivehost/file_system.hpp"

namespace lumen {

namespace drivehost {
// The kernel session of one drive: defined by the adapter, the only code that sees FUSE.
struct FuseMount;
struct FuseMountDeleter {
  void operator()(FuseMount* mount) const;
};
}  // namespace drivehost

// The sole owner of one drive: its file-system object, its context and its kernel session.
// Dropping it releases the drive (unmounted, session ended, context destroyed).
class DriveHost {
 public:
  DriveHost() = default;
  DriveHost(const DriveHost&) = delete;
  DriveHost& operator=(const DriveHost&) = delete;
  virtual ~DriveHost();

  drivehost::FileSystem file_system;
  std::unique_ptr<void, void (*)(void*)> context{nullptr, nullptr};
  std::unique_ptr<drivehost::FuseMount, drivehost::FuseMountDeleter> session;
};

namespace drivehost {

// Creates the drive's file system around its callbacks and context; the context is destroyed
// on failure. Nothing is mounted yet.
std::expected<std::unique_ptr<DriveHost>, NTSTATUS> create_drive_host_erased(
    const VolumeParams& params, const FileSystemInterface& callbacks, std::unique_ptr<void, void (*)(void*)> context);

template <class Context>
std::expected<std::unique_ptr<DriveHost>, NTSTATUS> create_drive_host(const VolumeParams& params,
                                                                      const FileSystemInterface& callbacks,
                                                                      std::unique_ptr<Context> context) {
  std::unique_ptr<void, void (*)(void*)> erased(context.release(),
                                                [](void* owned) { delete static_cast<Context*>(owned); });
  return create_drive_host_erased(params, callbacks, std::move(erased));
}

template <class Context>
Context& drive_context(FileSystem* fs) {
  return *static_cast<Context*>(fs->UserContext);
}

// Mounts the drive on the mount point: a drive letter or an absolute folder path.
NTSTATUS set_mount_point(DriveHost& host, std::string_view mount_point);
// Starts serving the drive's requests on threads of its own (see VolumeParams::ParallelRequests).
NTSTATUS start_dispatcher(DriveHost& host);
// Both are harmless when repeated.
void stop_dispatcher(DriveHost& host);
void remove_mount_point(DriveHost& host);
// Stops the dispatcher, takes the mount point away, ends the session (closing the files the
// kernel still held open) and destroys the context.
void release_drive_host(DriveHost& host);
// What the drives' unmount functions do: stop, remove the mount point, release.
void stop_drive_host(DriveHost& host);

}  // namespace drivehost
}  // namespace lumen
