#include "src/syncfolder/sync_placement.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/random_hex.hpp"
#include "src/syncfolder/aside_records.hpp"
#include "src/syncfolder/folder_entry.hpp"

namespace lumen {
namespace {

constexpr int kMostCopies = 1000;

// Guards only the hooks; each is copied out and called without the lock.
std::mutex g_hook_mutex;
std::function<void()> g_hooks[static_cast<int>(PlacementMoment::set_aside) + 1];

void run_placement_hook(PlacementMoment moment) {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hooks[static_cast<int>(moment)];
  }
  if (hook) hook();
}

// A look at a file after a rename of ours moved it to name: the rename set its change time, so
// it is the listed one by its bytes and inode as the first look saw them.
bool unchanged_since_own_rename(int folder, const std::string& name, const LocalStamp& first_look) {
  const auto there = stamp_there(folder, name);
  return there && same_after_own_rename(*there, first_look);
}

std::string folder_text(const std::string& dest_path) { return dest_path.substr(0, dest_path.rfind('/')); }

// The bytes beside the destination under the first free cloud-copy name; none when all are taken
// or the move fails.
std::optional<std::string> place_as_copy(const SyncDestination& destination, const std::string& temp_name) {
  for (int number = 1; number <= kMostCopies; ++number) {
    std::string copy = cloud_copy_name(destination.name, number);
    const auto moved = move_unless_taken(destination.folder.get(), temp_name, copy);
    if (!moved) return std::nullopt;
    if (*moved) return copy;
  }
  return std::nullopt;
}

// A file set aside goes back to its name, or beside it under the first free cloud-copy name when a
// save took the name meanwhile.
std::expected<void, int> put_back(const SyncDestination& destination, const std::string& aside_name) {
  const auto back = move_unless_taken(destination.folder.get(), aside_name, destination.name);
  if (back && *back) return {};
  if (!place_as_copy(destination, aside_name)) return std::unexpected(back ? EEXIST : back.error());
  return {};
}

std::expected<bool, int> exchange(int folder, const std::string& one, const std::string& other) {
  if (renameat2(folder, one.c_str(), folder, other.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL) return false;
  return std::unexpected(errno);
}

// The file as listed is swapped for the download in one step, and what came out is looked at
// once more: an edit that landed after the first look is the user's, and is swapped back to its
// name. A plain rename would replace whatever is there by then. Whether the bytes went to the
// destination.
std::expected<bool, int> replace_listed(int folder, const std::string& temp_name, const std::string& name,
                                        const LocalStamp& first_look) {
  run_placement_hook(PlacementMoment::destination_checked);
  const auto swapped = exchange(folder, temp_name, name);
  if (!swapped) return swapped.error() == ENOENT ? move_unless_taken(folder, temp_name, name) : swapped;
  if (!*swapped) {
    // A file system without the exchange: the rename is the best it offers.
    if (renameat(folder, temp_name.c_str(), folder, name.c_str()) != 0) return std::unexpected(errno);
    return true;
  }
  if (unchanged_since_own_rename(folder, temp_name, first_look)) {
    unlinkat(folder, temp_name.c_str(), 0);
    return true;
  }
  const auto back = exchange(folder, temp_name, name);
  if (back && *back) return false;
  // The name went meanwhile: the user's file takes it again, and the download is tried next time.
  const auto returned = move_unless_taken(folder, temp_name, name);
  return std::unexpected(returned ? EAGAIN : returned.error());
}

bool is_there(int folder, const std::string& name) {
  struct stat status {};
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Moves the file aside and looks at it there, so a save that takes the name in the meantime is
// never what goes. A file changed since goes back to its name (or beside it, when a save took the
// name meanwhile), and so does one the last step could not take.
std::expected<bool, int> take_away_from_aside(const SyncDestination& destination, const std::string& aside_name,
                                              const LocalStamp& first_look, const TakeAway& take_away) {
  const int folder = destination.folder.get();
  const auto moved = move_unless_taken(folder, destination.name, aside_name);
  if (!moved && moved.error() == ENOENT) return true;
  if (!moved) return std::unexpected(moved.error());
  if (!*moved) return std::unexpected(EEXIST);
  run_placement_hook(PlacementMoment::set_aside);
  if (!unchanged_since_own_rename(folder, aside_name, first_look)) {
    const auto back = put_back(destination, aside_name);
    if (!back) return std::unexpected(back.error());
    return false;
  }
  const auto taken = take_away(folder, aside_name);
  if (taken) return true;
  // Only a file that is no longer there to put back is gone.
  const auto back = put_back(destination, aside_name);
  if (!back && back.error() == ENOENT) return true;
  return std::unexpected(taken.error());
}

// Whether the bytes went to the destination itself; false when it must stay as it is.
std::expected<bool, int> place_at_destination(const SyncDestination& destination, const std::string& temp_name,
                                              const std::optional<ExpectedStamp>& expected) {
  const int folder = destination.folder.get();
  if (!expected) return move_unless_taken(folder, temp_name, destination.name);
  const auto listed = stamp_there(folder, destination.name);
  // Deleted meanwhile: nothing there to keep, and nothing may take the name in the meantime.
  if (!listed && listed.error() == ENOENT) return move_unless_taken(folder, temp_name, destination.name);
  if (!listed || !matches(*listed, *expected)) return false;
  return replace_listed(folder, temp_name, destination.name, *listed);
}

// The stamp the bytes have at their final name, read through their descriptor once the last
// rename of ours is done (a rename sets the change time), so the next listing finds the same.
// Bytes someone wrote into in that instant answer the stamp of our own writes, which the listing
// then no longer matches: their write counts as a change.
LocalStamp placed_stamp(const TempFile& temp, const struct stat& written) {
  const LocalStamp ours = local_stamp(written);
  const auto now = temp.status_now();
  if (!now) return ours;
  const LocalStamp placed = local_stamp(*now);
  return same_after_own_rename(placed, ours) ? placed : ours;
}

}  // namespace

std::string cloud_copy_name(std::string_view name, int number) {
  const std::string mark = number > 1 ? " (cloud copy " + std::to_string(number) + ")" : " (cloud copy)";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + mark;
  return std::string(name.substr(0, dot)) + mark + std::string(name.substr(dot));
}

std::expected<PlacedDownload, ErrorKind> place_sync_download(const SyncDestination& destination,
                                                             const std::string& dest_path, TempFile& temp,
                                                             const std::optional<ExpectedStamp>& expected) {
  const auto written = temp.finish();
  if (!written) return std::unexpected(ErrorKind::io);
  const std::string temp_name = temp.path().filename();
  run_placement_hook(PlacementMoment::body_arrived);
  const auto at_destination = place_at_destination(destination, temp_name, expected);
  if (!at_destination) return std::unexpected(ErrorKind::io);
  std::string placed_path = dest_path;
  if (!*at_destination) {
    const auto copy = place_as_copy(destination, temp_name);
    if (!copy) return std::unexpected(ErrorKind::io);
    placed_path = folder_text(dest_path) + "/" + *copy;
  }
  temp.placed();
  return PlacedDownload{std::move(placed_path), placed_stamp(temp, *written)};
}

std::expected<bool, int> take_away_if_unchanged(const SyncDestination& destination, const ExpectedStamp& expected,
                                                const TakeAway& take_away) {
  const int folder = destination.folder.get();
  // The first look spares a changed file, a folder or a link the move aside and back.
  const auto first_look = stamp_there(folder, destination.name);
  if (!first_look) return first_look.error() == ENOENT;
  if (!matches(*first_look, expected)) return false;
  run_placement_hook(PlacementMoment::removal_checked);
  const auto id = random_hex(8);
  if (!id) return std::unexpected(id.error());
  const std::string aside = aside_name(*id);
  // Written before the move, so that whatever ends the process before the last step, the file is
  // found aside by its record and put back. Without a record nothing is moved.
  const auto record = write_aside_record({destination.path, folder_text(destination.path) + "/" + aside}, *id);
  if (!record) return std::unexpected(record.error());
  const auto taken = take_away_from_aside(destination, aside, *first_look, take_away);
  // A file that could not be put back stays aside with its record, for the next listing to finish.
  if (!is_there(folder, aside)) drop_aside_record(*record);
  return taken;
}

std::expected<bool, int> remove_if_unchanged(const SyncDestination& destination, const ExpectedStamp& expected) {
  return take_away_if_unchanged(
      destination, expected, [](int folder, const std::string& aside_name) -> std::expected<void, int> {
        if (unlinkat(folder, aside_name.c_str(), 0) != 0) return std::unexpected(errno);
        return {};
      });
}

void set_placement_hook_for_tests(std::function<void()> hook, PlacementMoment moment) {
  std::lock_guard lock(g_hook_mutex);
  g_hooks[static_cast<int>(moment)] = std::move(hook);
}

}  // namespace lumen
