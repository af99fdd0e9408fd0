#pragma once

namespace lumen::drivehost {

// Whether drives can be mounted here: /dev/fuse can be opened and, for a user who is not
// root, fusermount3 is there to mount with. Worked out once per process, on first use; a
// concurrent first caller waits for that one run.
bool winfsp_available();

}  // namespace lumen::drivehost
