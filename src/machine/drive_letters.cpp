#include "src/machine/drive_letters.hpp"

#include <unistd.h>

#include <system_error>

#include "core/utf8.hpp"
#include "platform/drive_letter.hpp"
#include "platform/drive_letters.hpp"
#include "platform/env.hpp"
#include "platform/io_error.hpp"
#include "src/machine/sync_folder_icon.hpp"
#include "src/syncfolder/sync_folder.hpp"

namespace lumen {
namespace {

constexpr const char* kDriveFolderFailedText = "Could not set up the drive folder.";
constexpr const char* kNoHomeText = "Could not find your home folder.";
constexpr const char* kNoAccountFolderText = "Could not name a folder for this account.";

// An entry that cannot be read (a link whose target is gone, a folder without permission) is
// nothing the sync could take up, so it neither counts nor ends the search.
bool is_readable(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK) == 0; }

// Whether the folder holds anything besides the customisation's two files.
bool holds_user_entries(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return false;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return false;
    if (!is_customisation_file(it->path().filename().native()) && is_readable(it->path())) return true;
  }
  return false;
}

}  // namespace

CommandResult<Null> mount_drive(std::string letter, std::string path) {
  const auto drive = platform::normalise_drive_letter(letter);
  if (!drive) return std::unexpected(kDriveFolderFailedText);
  // An earlier mapping of the letter goes first; there may be none.
  (void)platform::unmap_drive_letter(*drive);
  if (!platform::map_drive_letter(*drive, path)) return std::unexpected(kDriveFolderFailedText);
  return Null{};
}

CommandResult<Null> unmount_drive(std::string letter) {
  // Neither a text that is no letter nor a letter that holds no mapping is a failure: either
  // way there is no mapping to remove.
  if (const auto drive = platform::normalise_drive_letter(letter)) (void)platform::unmap_drive_letter(*drive);
  return Null{};
}

CommandResult<std::vector<std::string>> free_drive_letters() {
  std::vector<std::string> letters;
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    if (!platform::drive_letter_in_use(letter)) letters.emplace_back(1, letter);
  }
  return letters;
}

CommandResult<std::string> default_sync_dir(std::optional<std::string> account) {
  const auto folder = account ? sync_folder_path(*account) : sync_folder_path();
  if (!folder) return std::unexpected(platform::home_dir() ? kNoAccountFolderText : kNoHomeText);
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(platform::io_error_text(error));
  customize_sync_folder(*folder);
  return lossy_utf8(folder->native());
}

CommandResult<std::optional<std::string>> existing_sync_dir() {
  const auto folder = sync_folder_path();
  if (!folder || !holds_user_entries(*folder)) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_directory(*folder, error)) return std::nullopt;
  customize_sync_folder(*folder);
  return lossy_utf8(folder->native());
}

}  // namespace lumen
