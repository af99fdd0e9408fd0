#pragma once

#include <string>

namespace lumen {

// The storage API base URL compiled into this build; the same on every call.
std::string default_api_base();

}  // namespace lumen
