// Link seam for command tests: a test binary that links this object reaches the stand-in
// through the commands' own default_api_base(). The object file is linked ahead of the core
// archive, so the archive's build-time definition is never pulled into such a binary.
#include "core/api_base.hpp"
#include "support/service.hpp"

namespace lumen {

std::string default_api_base() { return testing::test_service().api_base; }

}  // namespace lumen
