/*
 * Maps a callback's NT status to the errno the kernel receives, by a linear scan of a small table
 * of pairs.
 */
#include "src/drivehost/status_errno.hpp"

#include <cerrno>

namespace lumen::drivehost {
namespace {

struct StatusErrno {
  NTSTATUS status;
  int error_number;
};

constexpr StatusErrno kStatusErrno[] = {
    {STATUS_OBJECT_NAME_NOT_FOUND, ENOENT},   {STATUS_OBJECT_PATH_NOT_FOUND, ENOENT},
    {STATUS_NO_SUCH_FILE, ENOENT},            {STATUS_OBJECT_NAME_COLLISION, EEXIST},
    {STATUS_ACCESS_DENIED, EACCES},           {STATUS_DIRECTORY_NOT_EMPTY, ENOTEMPTY},
    {STATUS_NOT_A_DIRECTORY, ENOTDIR},        {STATUS_FILE_IS_A_DIRECTORY, EISDIR},
    {STATUS_INVALID_PARAMETER, EINVAL},       {STATUS_OBJECT_NAME_INVALID, EINVAL},
    {STATUS_NAME_TOO_LONG, ENAMETOOLONG},     {STATUS_DISK_FULL, ENOSPC},
    {STATUS_INSUFFICIENT_RESOURCES, ENOMEM},  {STATUS_INVALID_DEVICE_REQUEST, EOPNOTSUPP},
};

}  // namespace

int errno_from_status(NTSTATUS status) {
  // Any success status gives 0 before the table is searched.
  if (nt_success(status)) return 0;
  for (const auto& entry : kStatusErrno) {
    if (entry.status == status) return entry.error_number;
  }
  // Every failure status the table lacks becomes EIO; several statuses share one errno, such as
  // the three that give ENOENT.
  return EIO;
}

}  // namespace lumen::drivehost
