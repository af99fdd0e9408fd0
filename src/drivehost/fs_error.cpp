/*
 * Turns drive failures into NTSTATUS values. A failure is held as an FsError whose kind says which
 * layer's code it carries. errno values are first mapped to Win32 codes through kErrnoWin32, and
 * any errno not listed becomes IoKind::other. fs_error_to_status then resolves each kind: NT
 * statuses pass through, while Win32 codes, Win32-facility HRESULTs and io kinds are looked up in
 * kWin32Statuses. Anything without a match ends as STATUS_UNEXPECTED_IO_ERROR.
 */
#include "src/drivehost/fs_error.hpp"

#include <cerrno>

namespace lumen::drivehost {
namespace {

// Win32 error codes the drives meet.
constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_DIRECTORY = 267;
constexpr std::uint32_t ERROR_DIRECTORY_NOT_SUPPORTED = 336;

struct Win32Status {
  std::uint32_t code;
  NTSTATUS status;
};

// Searched front to back by nt_status_from_win32. ERROR_ALREADY_EXISTS and ERROR_FILE_EXISTS both
// give STATUS_OBJECT_NAME_COLLISION, so a status cannot be mapped back to a single code.
constexpr Win32Status kWin32Statuses[] = {
    {ERROR_INVALID_FUNCTION, STATUS_INVALID_DEVICE_REQUEST},
    {ERROR_FILE_NOT_FOUND, STATUS_OBJECT_NAME_NOT_FOUND},
    {ERROR_PATH_NOT_FOUND, STATUS_OBJECT_PATH_NOT_FOUND},
    {ERROR_ACCESS_DENIED, STATUS_ACCESS_DENIED},
    {ERROR_NOT_ENOUGH_MEMORY, STATUS_INSUFFICIENT_RESOURCES},
    {ERROR_HANDLE_EOF, STATUS_END_OF_FILE},
    {ERROR_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
    {ERROR_DISK_FULL, STATUS_DISK_FULL},
    {ERROR_INVALID_NAME, STATUS_OBJECT_NAME_INVALID},
    {ERROR_DIR_NOT_EMPTY, STATUS_DIRECTORY_NOT_EMPTY},
    {ERROR_ALREADY_EXISTS, STATUS_OBJECT_NAME_COLLISION},
    {ERROR_FILE_EXISTS, STATUS_OBJECT_NAME_COLLISION},
    {ERROR_FILENAME_EXCED_RANGE, STATUS_NAME_TOO_LONG},
    {ERROR_DIRECTORY, STATUS_NOT_A_DIRECTORY},
    {ERROR_DIRECTORY_NOT_SUPPORTED, STATUS_FILE_IS_A_DIRECTORY},
};

struct ErrnoWin32 {
  int error_number;
  std::uint32_t code;
};

// EXDEV and ELOOP come from path resolution that refuses to leave the backing folder.
constexpr ErrnoWin32 kErrnoWin32[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},         {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},           {EXDEV, ERROR_ACCESS_DENIED},
    {ELOOP, ERROR_ACCESS_DENIED},           {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTDIR, ERROR_DIRECTORY},             {EISDIR, ERROR_DIRECTORY_NOT_SUPPORTED},
    {EINVAL, ERROR_INVALID_PARAMETER},      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},       {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},              {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EOPNOTSUPP, ERROR_INVALID_FUNCTION},
};

// The 0 returned for other, or for an out-of-range value, is read by fs_error_to_status as "no
// Win32 code" and yields STATUS_UNEXPECTED_IO_ERROR.
std::uint32_t win32_code_of_io_kind(FsError::IoKind kind) {
  switch (kind) {
    case FsError::IoKind::not_found: return ERROR_FILE_NOT_FOUND;
    case FsError::IoKind::permission_denied: return ERROR_ACCESS_DENIED;
    case FsError::IoKind::already_exists: return ERROR_ALREADY_EXISTS;
    case FsError::IoKind::not_a_directory: return ERROR_DIRECTORY;
    case FsError::IoKind::is_a_directory: return ERROR_DIRECTORY_NOT_SUPPORTED;
    case FsError::IoKind::invalid_input: return ERROR_INVALID_PARAMETER;
    case FsError::IoKind::invalid_filename: return ERROR_FILENAME_EXCED_RANGE;
    case FsError::IoKind::other: return 0;
  }
  return 0;
}

}  // namespace

// The status's bits are kept unchanged in the unsigned code, and fs_error_to_status casts them
// back.
FsError fs_error_from_status(NTSTATUS status) {
  return {FsError::Kind::nt_status, static_cast<std::uint32_t>(status)};
}
FsError fs_error_from_win32(std::uint32_t code) { return {FsError::Kind::win32, code}; }
FsError fs_error_from_io_kind(FsError::IoKind kind) { return {FsError::Kind::io, static_cast<std::uint32_t>(kind)}; }

// The first match wins. An errno absent from the table, such as EIO, keeps no number and reports
// only IoKind::other.
FsError fs_error_from_io(int error_number) {
  for (const auto& entry : kErrnoWin32) {
    if (entry.error_number == error_number) return fs_error_from_win32(entry.code);
  }
  return fs_error_from_io_kind(FsError::IoKind::other);
}

// errno is read here, so this must run straight after the failing call, before any other call can
// overwrite it.
FsError last_fs_error() { return fs_error_from_io(errno); }

NTSTATUS nt_status_from_win32(std::uint32_t code) {
  for (const auto& entry : kWin32Statuses) {
    if (entry.code == code) return entry.status;
  }
  return STATUS_UNEXPECTED_IO_ERROR;
}

NTSTATUS fs_error_to_status(const FsError& error) {
  switch (error.kind) {
    case FsError::Kind::nt_status: return static_cast<NTSTATUS>(error.code);
    case FsError::Kind::win32: return nt_status_from_win32(error.code);
    case FsError::Kind::hresult: {
      constexpr std::uint32_t kFacilityWin32 = 7;
      // The facility sits in bits 16 to 28 and the Win32 code in the low 16 bits. Example:
      // 0x80070005 gives (0x8007 & 0x1FFF) = 7, then code 5, which maps to STATUS_ACCESS_DENIED.
      // Other facilities have no mapping.
      if (((error.code >> 16) & 0x1FFF) == kFacilityWin32) return nt_status_from_win32(error.code & 0xFFFF);
      return STATUS_UNEXPECTED_IO_ERROR;
    }
    case FsError::Kind::io: {
      // code holds the IoKind's enum value, which fs_error_from_io_kind stored.
      const auto code = win32_code_of_io_kind(static_cast<FsError::IoKind>(error.code));
      return code == 0 ? STATUS_UNEXPECTED_IO_ERROR : nt_status_from_win32(code);
    }
  }
  // Reached only when kind holds a value outside the enum.
  return STATUS_UNEXPECTED_IO_ERROR;
}

}  // namespace lumen::drivehost
