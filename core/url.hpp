#pragma once

#include <string>
#include <string_view>

namespace lumen {

// An id made safe to stand as one URL path segment or one query value: bytes other than
// letters, digits and "-._~" are percent-encoded, and so are the dots of "." and "..", so the
// id can never change which resource the URL addresses. Ordinary ids come back unchanged.
std::string url_component(std::string_view id);

}  // namespace lumen
