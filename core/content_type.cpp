/*
 * Maps a cloud file name to an upload content type. It takes the last path component, then the
 * text after its last dot, lower-cases that and looks it up in a fixed table. A name that does not
 * match, or has no extension, gets application/octet-stream.
 */
#include "core/content_type.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace lumen {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"pdf", "application/pdf"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"mkv", "video/x-matroska"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"zip", "application/zip"},
    {"json", "application/json"},
    {"csv", "text/csv"},
    {"txt", "text/plain"},
    {"md", "text/plain"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string_view last_component(std::string_view name) {
  while (!name.empty() && is_separator(name.back())) name.remove_suffix(1);
  const auto cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::optional<std::string_view> extension_of(std::string_view component) {
  const auto dot = component.rfind('.');
  // ".." names no file, so it has no extension.
  if (dot == std::string_view::npos || component == "..") return std::nullopt;
  // A single leading dot marks a hidden name, not an extension: ".png" has none, while
  // ".cache.png" gives "png".
  if (dot == 0 && component.find('.', 1) == std::string_view::npos) return std::nullopt;
  return component.substr(dot + 1);
}

}  // namespace

std::string_view content_type_for(std::string_view name) {
  const auto extension = extension_of(last_component(name));
  if (!extension || extension->empty()) return kOctetStream;
  std::string lowered(*extension);
  for (char& c : lowered) {
    // Only ASCII letters are lowered, which is enough for the table's ASCII extensions.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == lowered) return type;
  }
  return kOctetStream;
}

}  // namespace lumen
