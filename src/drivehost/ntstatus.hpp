/*
 * Gives drive callback results their Windows NTSTATUS values as 32-bit signed integers. Every
 * error constant has its top bit set, so it is negative. nt_success counts only non-negative
 * values as success, so every constant here except STATUS_SUCCESS reads as failure.
 */
#pragma once

#include <cstdint>

namespace lumen::drivehost {

// The result of every drive callback, with the values Windows gives them, so the drives'
// results read the same as the file system they stand in for.
using NTSTATUS = std::int32_t;

// The bits are kept as they are, so 0xC0000011 becomes a negative int32.
constexpr NTSTATUS status_value(std::uint32_t bits) { return static_cast<NTSTATUS>(bits); }

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_END_OF_FILE = status_value(0xC0000011);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = status_value(0xC0000010);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = status_value(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_FILE = status_value(0xC000000F);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = status_value(0xC0000022);
inline constexpr NTSTATUS STATUS_NONCONTINUABLE_EXCEPTION = status_value(0xC0000025);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = status_value(0xC0000033);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = status_value(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = status_value(0xC0000035);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = status_value(0xC000003A);
inline constexpr NTSTATUS STATUS_DISK_FULL = status_value(0xC000007F);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = status_value(0xC000009A);
inline constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = status_value(0xC00000BA);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = status_value(0xC00000BB);
inline constexpr NTSTATUS STATUS_UNEXPECTED_IO_ERROR = status_value(0xC00000E9);
inline constexpr NTSTATUS STATUS_DIRECTORY_NOT_EMPTY = status_value(0xC0000101);
inline constexpr NTSTATUS STATUS_NOT_A_DIRECTORY = status_value(0xC0000103);
inline constexpr NTSTATUS STATUS_NAME_TOO_LONG = status_value(0xC0000106);
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = status_value(0x80000005);

// STATUS_BUFFER_OVERFLOW (0x80000005) is negative too and therefore fails this test.
constexpr bool nt_success(NTSTATUS status) { return status >= 0; }

}  // namespace lumen::drivehost
