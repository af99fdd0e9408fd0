/*
 * Builds, mounts, runs and tears down one drive around its FUSE session. create_drive_host_erased
 * fills the FileSystem that the callbacks receive and opens the session. set_mount_point then
 * mounts it on a prepared folder, and start_dispatcher starts serving requests. Teardown stops the
 * loop before unmounting, then drops the session and the context, and the destructor runs the same
 * teardown on whatever is left.
 */
#include "src/drivehost/drive_host.hpp"

#include <unistd.h>

#include "src/drivehost/fuse_session.hpp"
#include "src/drivehost/mount_point.hpp"

namespace lumen {

DriveHost::~DriveHost() { drivehost::release_drive_host(*this); }

namespace drivehost {

void FuseMountDeleter::operator()(FuseMount* mount) const { delete_fuse_mount(mount); }

std::expected<std::unique_ptr<DriveHost>, NTSTATUS> create_drive_host_erased(
    const VolumeParams& params, const FileSystemInterface& callbacks, std::unique_ptr<void, void (*)(void*)> context) {
  auto host = std::make_unique<DriveHost>();
  host->file_system.volume_params = params;
  host->file_system.interface = callbacks;
  // UserContext is set before the session is made, while the context is still held by the local
  // pointer. The context moves into the host only on success, so on failure it is destroyed when
  // this function returns.
  host->file_system.UserContext = context.get();
  // The owner and group are read once here, not at each attribute reply.
  host->file_system.owner = ::getuid();
  host->file_system.group = ::getgid();
  host->session.reset(new_fuse_mount(&host->file_system));
  if (!host->session) return std::unexpected(STATUS_INSUFFICIENT_RESOURCES);
  host->context = std::move(context);
  return host;
}

NTSTATUS set_mount_point(DriveHost& host, std::string_view mount_point) {
  // This and the other steps answer or do nothing on a host without a session, such as one already
  // released.
  if (!host.session) return STATUS_INVALID_PARAMETER;
  const auto folder = prepare_mount_folder(mount_point);
  if (!folder) return STATUS_ACCESS_DENIED;
  return mount_fuse(*host.session, *folder) ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

NTSTATUS start_dispatcher(DriveHost& host) {
  if (!host.session) return STATUS_INVALID_PARAMETER;
  return start_fuse_loop(*host.session) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void stop_dispatcher(DriveHost& host) {
  if (host.session) stop_fuse_loop(*host.session);
}

void remove_mount_point(DriveHost& host) {
  if (host.session) unmount_fuse(*host.session);
}

void release_drive_host(DriveHost& host) {
  stop_dispatcher(host);
  remove_mount_point(host);
  // The session is ended before the context is destroyed, so the context outlives the session that
  // uses it.
  host.session.reset();
  host.context.reset();
  host.file_system.UserContext = nullptr;
}

void stop_drive_host(DriveHost& host) {
  stop_dispatcher(host);
  remove_mount_point(host);
  // release_drive_host repeats the stop and unmount steps just taken; the second run does no harm.
  release_drive_host(host);
}

}  // namespace drivehost
}  // namespace lumen
