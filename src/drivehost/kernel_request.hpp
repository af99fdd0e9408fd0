#pragma once

#include <cstdint>
#include <string>

struct fuse_buf;

namespace lumen::drivehost {

// The kernel's request a loop thread is serving, as the kernel sent it. Within some requests
// libfuse acts on its own through the drive's operations (it hides a removed open file by a
// rename, and removes it at its last release): only the request tells such an act apart from a
// program's own call of the same operation on the same names.
struct KernelRequest {
  std::uint32_t opcode = 0;  // 0: not known (a request read into a pipe)
  std::uint64_t node = 0;    // libfuse's node the request is about; a folder for a removal or rename
  std::uint32_t data_bytes = 0;  // the bytes a read asks for or a write brings
  std::string new_name;      // a rename's new name, final component
  // The node of an open file this request hid (see hide_open_file): the removal libfuse makes
  // right after, when the file closed meanwhile, ends that file.
  std::uint64_t hidden_node = 0;
};

// This thread's request; set by the serve loop before each request is served.
KernelRequest& kernel_request();

KernelRequest kernel_request_of(const fuse_buf& request);

}  // namespace lumen::drivehost
