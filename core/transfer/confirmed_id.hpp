#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"

namespace lumen {

// A file as a confirming reply describes it: its "id" and its "updatedAt" (the cloud's date of
// its last change), each when the reply is an object whose member is one string, else empty.
// A body that is not JSON gives server.
struct ConfirmedFile {
  std::string id;
  std::string updated_at;
};
std::expected<ConfirmedFile, ErrorKind> confirmed_file(std::string_view body);

}  // namespace lumen
