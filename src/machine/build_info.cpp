/*
 * Builds the version and build texts from three macros the build must define; compilation stops
 * with an error when any is missing.
 */
#include "src/machine/build_info.hpp"

#if !defined(LUMEN_APP_VERSION) || !defined(LUMEN_BUILD_COMMIT) || !defined(LUMEN_BUILD_DATE)
#error "LUMEN_APP_VERSION, LUMEN_BUILD_COMMIT and LUMEN_BUILD_DATE must be defined by the build"
#endif

namespace lumen {

std::string app_version() { return LUMEN_APP_VERSION; }

std::string app_build_text() {
  return std::string("v") + LUMEN_APP_VERSION + " \u00b7 " + LUMEN_BUILD_COMMIT + " (" + LUMEN_BUILD_DATE + ")";
}

}  // namespace lumen
