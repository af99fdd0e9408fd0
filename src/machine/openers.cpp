#include "src/machine/openers.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/drive_letter.hpp"
#include "platform/drive_letters.hpp"
#include "platform/io_error.hpp"
#include "platform/opener.hpp"
#include "src/machine/build_info.hpp"

namespace lumen {
namespace {

constexpr const char* kInvalidUrlText = "invalid url";
constexpr const char* kOpenLinkFailedText = "Could not open the link.";

// "X:" or "X:" followed by a separator and more: the letter's folder, through the one mapping of
// letters to folders, so the page can open a drive by its name.
std::optional<std::filesystem::path> drive_path(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || (path.size() > 2 && path[2] != '/' && path[2] != '\\')) return std::nullopt;
  const auto letter = platform::normalise_drive_letter(path.substr(0, 2));
  if (!letter) return std::nullopt;
  auto folder = platform::drive_letter_folder(*letter);
  if (!folder || path.size() <= 3) return folder;
  std::string rest = path.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return *folder / rest;
}

bool names_a_step_aside(const std::filesystem::path& path) {
  return std::any_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == "." || part == ".."; });
}

// A path to open or show is taken as it is named: "." or ".." in it would lead out of the folder
// it names (a drive's folder among them) to anywhere on the disk.
std::expected<std::filesystem::path, std::string> absolute_path(const std::string& path) {
  std::error_code error;
  auto absolute = drive_path(path);
  if (!absolute) absolute = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(platform::io_error_text(error));
  if (names_a_step_aside(*absolute)) return std::unexpected(platform::io_error_text(EINVAL));
  return *absolute;
}

bool starts_with_web_scheme(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

CommandResult<Null> reveal(std::string path) {
  auto absolute = absolute_path(path);
  if (!absolute) return std::unexpected(absolute.error());
  if (auto shown = platform::show_in_file_manager(*absolute); !shown) return std::unexpected(shown.error());
  return Null{};
}

CommandResult<Null> open_path(std::string path) {
  auto absolute = absolute_path(path);
  if (!absolute) return std::unexpected(absolute.error());
  if (auto opened = platform::open_uri(platform::file_uri(*absolute)); !opened) return std::unexpected(opened.error());
  return Null{};
}

CommandResult<Null> open_url(std::string url) {
  if (!starts_with_web_scheme(url)) return std::unexpected(kInvalidUrlText);
  if (!platform::open_uri(url)) return std::unexpected(kOpenLinkFailedText);
  return Null{};
}

CommandResult<std::string> app_build() { return app_build_text(); }

}  // namespace lumen
