#pragma once

#include <cstddef>

namespace lumen::drivehost {

// Whether a pipe of this process can be made large enough to carry a read reply of
// `reply_bytes` spliced to the kernel channel, sized as libfuse sizes its own: the reply, its
// 16-byte header and a page for each of them and one more. Past /proc/sys/fs/pipe-max-size
// (1 MiB by default) a pipe grows only with CAP_SYS_RESOURCE, and with fewer pipe pages left to
// the user than that it does not grow at all.
bool pipe_can_carry_read_reply(std::size_t reply_bytes);

}  // namespace lumen::drivehost
