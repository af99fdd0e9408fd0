#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"

namespace lumen {

// One attempt each; is_folder chooses between the service's folders and files.
std::expected<void, ErrorKind> delete_item(std::string_view base, std::string_view token, std::string_view id,
                                           bool is_folder);

// Rename and move answer with the item's "updatedAt" as the reply gives it (the service dates an
// item anew when it is renamed or moved); empty when the reply does not say.
std::expected<std::string, ErrorKind> rename_item(std::string_view base, std::string_view token, std::string_view id,
                                                  std::string_view new_name, bool is_folder);

// destination absent: the drive's root.
std::expected<std::string, ErrorKind> move_item(std::string_view base, std::string_view token, std::string_view id,
                                                const std::optional<std::string>& destination, bool is_folder);

}  // namespace lumen
