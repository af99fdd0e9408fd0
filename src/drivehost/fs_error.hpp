#pragma once

#include <cstdint>

#include "src/drivehost/ntstatus.hpp"

namespace lumen::drivehost {

// A failed drive operation, in the terms of the layer that reported it.
struct FsError {
  enum class Kind { nt_status, win32, hresult, io };
  // The I/O kinds a failure without an OS code can have.
  enum class IoKind { not_found, permission_denied, already_exists, not_a_directory, is_a_directory,
                      invalid_input, invalid_filename, other };

  Kind kind = Kind::io;
  std::uint32_t code = 0;  // the status, Win32 code or HRESULT; the IoKind for io
};

FsError fs_error_from_status(NTSTATUS status);
FsError fs_error_from_win32(std::uint32_t code);
FsError fs_error_from_io_kind(FsError::IoKind kind);
// An OS error number (errno) from a file call: the Win32 code it stands for, else its kind.
FsError fs_error_from_io(int error_number);
// fs_error_from_io of the calling thread's errno.
FsError last_fs_error();

NTSTATUS fs_error_to_status(const FsError& error);
// The NTSTATUS a Win32 error code stands for.
NTSTATUS nt_status_from_win32(std::uint32_t code);

}  // namespace lumen::drivehost
