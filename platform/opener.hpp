#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lumen::platform {

// Hands the URI (a web link, or a file:// URI) to the desktop's default application for it,
// without waiting for that application. Fails when no application could be started.
std::expected<void, std::string> open_uri(const std::string& uri);

// The file:// URI of an absolute path, every byte outside the unreserved set percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Shows the item selected in the file manager (the FileManager1 D-Bus service); where no such
// service answers, opens the folder that holds it. Fails only when nothing could be started.
std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& path);

}  // namespace lumen::platform
