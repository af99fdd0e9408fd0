#pragma once

#include <string>

namespace lumen::platform {

// A random UUID version 4 in its 36-character lower-case hyphenated form.
std::string uuid_v4();

}  // namespace lumen::platform
