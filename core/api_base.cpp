/*
 * Returns the API base URL the build defines; compilation stops without it.
 */
#include "core/api_base.hpp"

#ifndef LUMEN_API_BASE
#error "LUMEN_API_BASE must be defined by the build"
#endif

namespace lumen {

std::string default_api_base() { return LUMEN_API_BASE; }

}  // namespace lumen
