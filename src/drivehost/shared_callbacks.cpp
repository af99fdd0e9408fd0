/*
 * Supplies the callbacks shared by the drives here that refuse requests they do not support, and
 * the volume settings a drive starts from. Each callback answers STATUS_INVALID_DEVICE_REQUEST,
 * which errno_from_status turns into EOPNOTSUPP, and shared_file_system_interface puts them into
 * one FileSystemInterface table; slots not set there stay as the table's default construction
 * leaves them.
 */
#include "src/drivehost/file_system.hpp"

namespace lumen::drivehost {
namespace {

NTSTATUS set_volume_label(FileSystem*, std::u16string_view, VolumeInfo* info) {
  return info == nullptr ? STATUS_NONCONTINUABLE_EXCEPTION : STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS control(FileSystem*, FileContext, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                 std::uint32_t*) {
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS get_ea(FileSystem*, FileContext, void*, std::uint32_t, std::uint32_t*) {
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS set_ea(FileSystem*, FileContext, const void*, std::uint32_t, FileInfo*) {
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS get_reparse_point(FileSystem*, FileContext, std::u16string_view, void*, std::uint32_t*) {
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS change_reparse_point(FileSystem*, FileContext, std::u16string_view, const void*, std::uint32_t) {
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS get_stream_info(FileSystem*, FileContext, void*, std::uint32_t, std::uint32_t* transferred) {
  // The byte count is cleared when one is given, so a caller reading it after the refusal sees no
  // stream data.
  if (transferred != nullptr) *transferred = 0;
  return STATUS_INVALID_DEVICE_REQUEST;
}

// No drive of ours has reparse points, so every lookup during resolution answers the same.
NTSTATUS resolve_reparse_points(FileSystem*, std::u16string_view, std::uint32_t, bool, void*, std::uint32_t*) {
  return STATUS_INVALID_DEVICE_REQUEST;
}

void dispatcher_stopped(FileSystem*, bool) {}

}  // namespace

VolumeParams default_volume_params() {
  // Two flags are set on top of VolumeParams' default values; the caller gets its own copy to add
  // to.
  VolumeParams params;
  params.AlwaysUseDoubleBuffering = true;
  params.UmFileContextIsUserContext2 = true;
  return params;
}

FileSystemInterface shared_file_system_interface() {
  // Only the slots named below are filled; SetReparsePoint and DeleteReparsePoint share one
  // refusal, as their signatures match.
  FileSystemInterface table;
  table.SetVolumeLabel = set_volume_label;
  table.Control = control;
  table.GetEa = get_ea;
  table.SetEa = set_ea;
  table.GetReparsePoint = get_reparse_point;
  table.SetReparsePoint = change_reparse_point;
  table.DeleteReparsePoint = change_reparse_point;
  table.GetStreamInfo = get_stream_info;
  table.ResolveReparsePoints = resolve_reparse_points;
  table.DispatcherStopped = dispatcher_stopped;
  return table;
}

}  // namespace lumen::drivehost
