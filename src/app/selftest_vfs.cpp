/*
 * Mounts a cloud drive over an in-memory self-test store that records each backend operation in a
 * shared log, then drives it with ordinary file calls: listing, reading seeded files, creating,
 * editing, renaming and deleting. Each check prints a "[vfs]" line and clears the shared `pass`
 * flag on failure, so every step runs. Last, the log is searched for the expected backend
 * operations, which shows that the changes reached the store and not only the local cache folder.
 */
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

#include "platform/env.hpp"
#include "platform/io_error.hpp"
#include "src/app/selftest.hpp"
#include "src/app/selftest_helpers.hpp"
#include "src/drivehost/winfsp_available.hpp"
#include "src/shell/fatal.hpp"
#include "src/vfs/cloud_mount.hpp"
#include "src/vfs/memory_remote_store.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

constexpr auto kPauseAfterMount = std::chrono::milliseconds(1500);
// Each fragment must occur somewhere in at least one log line; their order is not checked.
constexpr std::string_view kBackendFragments[] = {"upload new.txt", "replace f1", "rename", "delete f2"};

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Only requires "hello.txt" and "docs" to be present; extra entries still pass.
void check_root_listing(const fs::path& root, bool& pass) {
  const auto names = list_names(root);
  std::printf("[vfs] root listing: %s\n", listing_text(names).c_str());
  if (!contains(names, "hello.txt") || !contains(names, "docs")) {
    std::printf("[vfs] ROOT LISTING WRONG\n");
    pass = false;
  }
}

// `step` names the step in the failure line: "CREATE new.txt", "EDIT hello.txt".
void write_checked(const fs::path& path, std::string_view text, const char* step, bool& pass) {
  // Silent on success: the caller's next check_file_text reads the text back.
  if (auto written = write_text_file(path, text); !written) {
    std::printf("[vfs] %s FAILED: %s\n", step, written.error().c_str());
    pass = false;
  }
}

void check_rename(const fs::path& root, bool& pass) {
  // The listing is checked even after a failed rename, so that failure prints two lines.
  if (std::rename((root / "new.txt").c_str(), (root / "renamed.txt").c_str()) != 0) {
    std::printf("[vfs] RENAME new.txt FAILED: %s\n", platform::last_io_error_text().c_str());
    pass = false;
  }
  const auto names = list_names(root);
  // Passes only when new.txt is gone and renamed.txt is there: [hello.txt, docs, renamed.txt]
  // passes, [hello.txt, docs, new.txt] fails.
  if (!contains(names, "new.txt") && contains(names, "renamed.txt")) {
    std::printf("[vfs] rename new.txt -> renamed.txt OK\n");
  } else {
    std::printf("[vfs] RENAME listing wrong: %s\n", listing_text(names).c_str());
    pass = false;
  }
}

void check_delete(const fs::path& root, bool& pass) {
  if (::unlink((root / "docs" / "note.txt").c_str()) != 0) {
    std::printf("[vfs] DELETE note.txt FAILED: %s\n", platform::last_io_error_text().c_str());
    pass = false;
  }
  // list_names gives an empty list for a folder it cannot open, which this check counts as the
  // file being gone.
  const auto names = list_names(root / "docs");
  if (contains(names, "note.txt")) {
    std::printf("[vfs] DELETE listing wrong: %s\n", listing_text(names).c_str());
    pass = false;
  } else {
    std::printf("[vfs] delete docs\\note.txt OK\n");
  }
}

void check_backend_ops(const OperationLog& log, bool& pass) {
  auto guard = log->lock();
  // A log that cannot be locked ends the run through fatal_exit rather than as a FAIL result.
  if (!guard) fatal_exit("selftest-vfs: the backend log is unusable");
  // Copies the lines out of the guarded vector.
  const std::vector<std::string> lines = **guard;
  std::printf("[vfs] backend ops: %s\n", listing_text(lines).c_str());
  for (const std::string_view fragment : kBackendFragments) {
    if (!any_line_contains(lines, fragment)) {
      // A string_view is not NUL-terminated, so it is printed with an explicit length.
      std::printf("[vfs] MISSING backend op containing: %.*s\n", static_cast<int>(fragment.size()), fragment.data());
      pass = false;
    }
  }
}

}  // namespace

void selftest_vfs(const std::string& drive_letter) {
  bool pass = true;
  std::printf("[vfs] WinFsp available: %s\n", drivehost::winfsp_available() ? "true" : "false");
  // A fixed cache folder in the shared temporary folder, emptied first so no earlier run's cached
  // content can answer this run's reads; the removal's result is dropped and the mount goes on
  // either way.
  const fs::path cache = platform::temp_dir() / "lhd-vfs-selftest-cache";
  (void)remove_selftest_folder(cache);
  // The store writes this log and check_backend_ops reads it; both hold the same shared pointer.
  OperationLog log = std::make_shared<Locked<std::vector<std::string>>>();
  auto drive = mount_cloud_drive(make_selftest_store(log), cache, drive_letter, 0, 0);
  if (!drive) {
    std::printf("[vfs] MOUNT FAILED: %s\n", drive.error().c_str());
    end_process(1);
  }
  std::printf("[vfs] mounted %s (files-on-demand, writable)\n", drive_letter.c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(kPauseAfterMount);

  const fs::path root = drive_root_path(drive_letter);
  check_root_listing(root, pass);
  check_file_text(root / "hello.txt", "hello, world!", pass);
  check_file_text(root / "docs" / "note.txt", "note bytes", pass);
  write_checked(root / "new.txt", "created!", "CREATE new.txt", pass);
  check_file_text(root / "new.txt", "created!", pass);
  // hello.txt is edited only after its original content was checked above.
  write_checked(root / "hello.txt", "EDITED!", "EDIT hello.txt", pass);
  check_file_text(root / "hello.txt", "EDITED!", pass);
  // Renames the new.txt created above, so it depends on the create; the delete acts on the seeded
  // docs/note.txt.
  check_rename(root, pass);
  check_delete(root, pass);
  // Checked before the unmount, so only operations the store received while mounted count.
  check_backend_ops(log, pass);

  unmount_cloud_drive(std::move(*drive));
  std::printf("[vfs] unmounted. RESULT: %s\n", pass ? "PASS" : "FAIL");
  end_process(pass ? 0 : 1);
}

}  // namespace lumen
