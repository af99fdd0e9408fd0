#pragma once

#include "support/service.hpp"

namespace lumen::e2e {

// The window under test talks only to the API base, web host and object store compiled into
// it, so its stand-in must listen on those fixed ports. The first call waits for the ports'
// lock (shared with scripts/demo), starts the stand-in there for the rest of this process and
// points the support helpers (create_account, control) at it.
const testing::ServiceInfo& compiled_in_service();

}  // namespace lumen::e2e
