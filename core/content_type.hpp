#pragma once

#include <string_view>

namespace lumen {

// The content type an upload declares for a cloud file name; judged by the name's last extension.
std::string_view content_type_for(std::string_view name);

}  // namespace lumen
