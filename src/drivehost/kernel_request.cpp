/*
 * Turns the raw bytes of one kernel request into a KernelRequest: its opcode and node, the byte
 * count of a read or write, and a rename's new name. A request it cannot read from memory yields
 * an empty record.
 */
#include "src/drivehost/kernel_request.hpp"

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lumen::drivehost {
namespace {

// A rename's arguments: its record, then the old and the new name, each ended by a zero.
std::string new_name_of(const char* arguments, std::size_t size, std::size_t record_size) {
  // No names after the record, or a name missing its ending zero below, gives an empty string.
  if (size <= record_size) return {};
  const std::string_view names(arguments + record_size, size - record_size);
  const std::size_t old_end = names.find('\0');
  if (old_end == std::string_view::npos) return {};
  const std::string_view rest = names.substr(old_end + 1);
  const std::size_t new_end = rest.find('\0');
  if (new_end == std::string_view::npos) return {};
  return std::string(rest.substr(0, new_end));
}

// A read's or write's record: its `size` is the bytes asked for or brought.
template <class Record>
std::uint32_t data_bytes_of(const char* arguments, std::size_t size) {
  // A record cut short gives zero bytes rather than reading past the arguments.
  if (size < sizeof(Record)) return 0;
  Record record;
  std::memcpy(&record, arguments, sizeof record);
  return record.size;
}

}  // namespace

KernelRequest& kernel_request() {
  // Each thread keeps its own copy, so no thread sees another's request.
  thread_local KernelRequest request;
  return request;
}

KernelRequest kernel_request_of(const fuse_buf& request) {
  // A request held in a file descriptor has no bytes in memory to read.
  if ((request.flags & FUSE_BUF_IS_FD) != 0 || request.size < sizeof(fuse_in_header)) return {};
  fuse_in_header header;
  std::memcpy(&header, request.mem, sizeof header);
  KernelRequest out{.opcode = header.opcode, .node = header.nodeid, .data_bytes = 0, .new_name = {}, .hidden_node = 0};
  const char* arguments = static_cast<const char*>(request.mem) + sizeof header;
  // Bounded by both the bytes received and the header's own length, so neither a short buffer nor
  // trailing bytes widen the arguments.
  const std::size_t whole = std::min<std::size_t>(request.size, header.len);
  const std::size_t size = whole > sizeof header ? whole - sizeof header : 0;
  if (header.opcode == FUSE_READ) out.data_bytes = data_bytes_of<fuse_read_in>(arguments, size);
  if (header.opcode == FUSE_WRITE) out.data_bytes = data_bytes_of<fuse_write_in>(arguments, size);
  if (header.opcode == FUSE_RENAME) out.new_name = new_name_of(arguments, size, sizeof(fuse_rename_in));
  if (header.opcode == FUSE_RENAME2) out.new_name = new_name_of(arguments, size, sizeof(fuse_rename2_in));
  return out;
}

}  // namespace lumen::drivehost
