/*
 * Drives a seeded random sequence of POSIX file calls on three files in `folder`, keeps an
 * in-memory copy of each file in step with every call that succeeds, and compares reads and
 * whole-file checks against that copy. `Run` holds the shared state. `one_step` rolls a number and
 * hands it to an open, close, truncate, check, write, append or read helper. Each helper notes its
 * step first and returns false through `fail`, which ends the run; `failure_text` then reports the
 * seed, the step and the last notes. After the last step every descriptor is closed and each file
 * is read back through a fresh descriptor. A second entry point runs all of this while a thread
 * makes, renames and removes a folder elsewhere.
 */
#include "drivehost/conformance/random_exerciser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "support/byte_difference.hpp"

namespace lumen::testing::conformance {
namespace {

namespace fs = std::filesystem;

// The files are named f0, f1 and f2, and `shadow` holds one string for each.
constexpr int kFiles = 3;
// `open_one` closes a random descriptor before opening a sixth.
constexpr int kMaxOpen = 5;
// Writes, appends and size changes stay near this cap, so that `check_whole_file` can read any
// file into one fixed buffer.
constexpr std::size_t kMaxSize = 256 * 1024;
constexpr std::size_t kMaxChunk = 40 * 1024;
// Only this many notes are kept for the failure text.
constexpr std::size_t kRecentSteps = 8;

// `file` is an index into `shadow`, not a descriptor; `fd` stays -1 until `::open` succeeds.
struct OpenFile {
  int file = 0;
  int fd = -1;
  bool append = false;
  bool read_only = false;
};

// The run's state: the files as they should be, the descriptors open on them, and the last
// few steps for the failure text.
struct Run {
  fs::path folder;
  std::mt19937_64 random;
  // An empty string stands both for a file never created and for an empty file; `check_whole_file`
  // accepts a missing file either way.
  std::vector<std::string> shadow = std::vector<std::string>(kFiles);
  std::vector<OpenFile> open;
  std::deque<std::string> recent;
  std::string failure;

  // Descriptors still open when a step fails and the run returns early are closed here.
  ~Run() {
    for (const OpenFile& file : open) ::close(file.fd);
  }

  // Draws uniformly from [0, below - 1]. `below` must be nonzero, and every caller keeps it so.
  std::size_t pick(std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random); }
  fs::path path(int file) const { return folder / ("f" + std::to_string(file)); }
  std::string& content(const OpenFile& file) { return shadow[static_cast<std::size_t>(file.file)]; }

  void note(std::string step) {
    recent.push_back(std::move(step));
    if (recent.size() > kRecentSteps) recent.pop_front();
  }
  // Returns false so that callers can write `ok || run.fail(...)` and stop the run.
  bool fail(std::string what) {
    failure = std::move(what);
    return false;
  }
  // Reads `errno`, so it must be called straight after the call that failed.
  bool fail_errno(const std::string& call) { return fail(call + ": " + ::strerrordesc_np(errno)); }
};

// Each draw fills up to 8 bytes; the last draw is cut short. For example, length 13 takes two
// draws and copies 8 bytes, then 5.
std::string random_bytes(Run& run, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; i += 8) {
    const std::uint64_t word = run.random();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, length - i));
  }
  return bytes;
}

// Writes at `offset` the way the shadow copy must change for it: zeros fill any gap.
void apply_write(std::string& content, std::size_t offset, std::string_view bytes) {
  // Example: content of 10 bytes with 4 bytes written at 20 grows to 24 bytes, and bytes 10 to 19
  // become zeros.
  if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The entry is erased whether or not `close` succeeded, so the destructor never closes that
// descriptor a second time.
bool close_one(Run& run) {
  if (run.open.empty()) return true;
  const std::size_t which = run.pick(run.open.size());
  run.note("close f" + std::to_string(run.open[which].file));
  const int result = ::close(run.open[which].fd);
  run.open.erase(run.open.begin() + static_cast<std::ptrdiff_t>(which));
  return result == 0 || run.fail_errno("close");
}

bool open_one(Run& run) {
  // A close that makes room is checked like any other: a failure there (a write-back the drive
  // could not make) would otherwise show only at the end, as the cloud lagging the drive.
  if (run.open.size() >= kMaxOpen && !close_one(run)) return false;
  OpenFile file{.file = static_cast<int>(run.pick(kFiles))};
  // Of 8 kinds, 0 is read-only, 1 and 2 are append, 3 truncates, and the rest are plain
  // read-write. Every writable kind creates the file.
  const std::size_t kind = run.pick(8);
  file.read_only = kind == 0;
  file.append = kind == 1 || kind == 2;
  const bool truncate = kind == 3 && !file.read_only;
  int flags = file.read_only ? O_RDONLY : O_RDWR | O_CREAT;
  if (file.append) flags |= O_APPEND;
  if (truncate) flags |= O_TRUNC;
  std::string& content = run.content(file);
  // Checked before opening, so that a read-only open of a file not yet made counts as the expected
  // ENOENT rather than a failure.
  const bool exists = ::access(run.path(file.file).c_str(), F_OK) == 0;
  run.note("open f" + std::to_string(file.file) + (file.read_only ? " read-only" : file.append ? " append" : "") +
           (truncate ? " truncate" : ""));
  file.fd = ::open(run.path(file.file).c_str(), flags, 0644);
  if (file.fd < 0) {
    if (file.read_only && !exists && errno == ENOENT) return true;
    return run.fail_errno("open");
  }
  // The copy is cleared only once the open has succeeded. A file newly made by O_CREAT already
  // matches its empty copy.
  if (truncate) content.clear();
  run.open.push_back(file);
  return true;
}

// A descriptor that can take the step. Writes keep to descriptors of their kind: pwrite on
// an O_APPEND descriptor appends whatever the offset says.
OpenFile* descriptor_for(Run& run, bool writes, bool append) {
  // Reads take any descriptor. Writes take only writable descriptors whose append mode matches the
  // step asked for.
  std::vector<OpenFile*> fitting;
  for (OpenFile& file : run.open) {
    if (!writes || (!file.read_only && file.append == append)) fitting.push_back(&file);
  }
  if (fitting.empty()) return nullptr;
  return fitting[run.pick(fitting.size())];
}

bool write_at(Run& run, OpenFile& file) {
  std::string& content = run.content(file);
  // The offset can reach up to 8192 bytes past the end, capped at kMaxSize, so writes leave holes.
  // Example: a 1000-byte file gets an offset in [0, 9192].
  const std::size_t offset = run.pick(std::min(content.size() + 8192, kMaxSize) + 1);
  // The length is at most kMaxSize + 1 - offset, so a write never ends past kMaxSize + 1, the size
  // of the check buffer.
  const std::size_t length = 1 + run.pick(std::min(kMaxChunk, kMaxSize + 1 - offset));
  const std::string bytes = random_bytes(run, length);
  run.note("pwrite f" + std::to_string(file.file) + " " + std::to_string(length) + " @" + std::to_string(offset));
  const ssize_t count = ::pwrite(file.fd, bytes.data(), length, static_cast<off_t>(offset));
  // A short count fails the step just as an error does, because the copy would otherwise disagree
  // with the file.
  if (count != static_cast<ssize_t>(length)) return count < 0 ? run.fail_errno("pwrite") : run.fail("short pwrite");
  apply_write(content, offset, bytes);
  return true;
}

bool append_to(Run& run, OpenFile& file) {
  std::string& content = run.content(file);
  // A file already at the cap is skipped, and the step still counts as done.
  if (content.size() >= kMaxSize) return true;
  const std::size_t length = 1 + run.pick(std::min(kMaxChunk, kMaxSize - content.size()));
  const std::string bytes = random_bytes(run, length);
  run.note("append f" + std::to_string(file.file) + " " + std::to_string(length));
  // On an O_APPEND descriptor this write lands at the end of the file, which is why the copy grows
  // with `+=`.
  const ssize_t count = ::write(file.fd, bytes.data(), length);
  if (count != static_cast<ssize_t>(length)) return count < 0 ? run.fail_errno("append") : run.fail("short append");
  content += bytes;
  return true;
}

bool read_at(Run& run, OpenFile& file) {
  const std::string& content = run.content(file);
  // Offsets reach up to 4095 bytes past the end, to check that a read past the end returns
  // nothing.
  const std::size_t offset = run.pick(content.size() + 4096);
  const std::size_t length = 1 + run.pick(kMaxChunk);
  run.note("pread f" + std::to_string(file.file) + " " + std::to_string(length) + " @" + std::to_string(offset));
  std::string bytes(length, '\0');
  const ssize_t count = ::pread(file.fd, bytes.data(), length, static_cast<off_t>(offset));
  if (count < 0) return run.fail_errno("pread");
  bytes.resize(static_cast<std::size_t>(count));
  // `substr` clamps at the end, so a read that straddles the end expects only the tail.
  const std::string_view wanted =
      offset >= content.size() ? std::string_view() : std::string_view(content).substr(offset, length);
  return bytes == wanted || run.fail("pread: wanted " + byte_difference(wanted, bytes));
}

// Each outcome has a one-in-three chance: empty, shrink to any size in [0, current], or grow by
// less than 16384 bytes, capped at kMaxSize.
std::size_t new_size(Run& run, std::size_t current) {
  switch (run.pick(3)) {
    case 0: return 0;
    case 1: return run.pick(current + 1);
    default: return std::min(current + run.pick(16384), kMaxSize);
  }
}

bool truncate_open(Run& run, OpenFile& file) {
  std::string& content = run.content(file);
  const std::size_t size = new_size(run, content.size());
  run.note("ftruncate f" + std::to_string(file.file) + " " + std::to_string(size));
  if (::ftruncate(file.fd, static_cast<off_t>(size)) != 0) return run.fail_errno("ftruncate");
  // Growth must read back as zeros, so the copy pads with zeros as well.
  content.resize(size, '\0');
  return true;
}

bool truncate_by_name(Run& run) {
  const int file = static_cast<int>(run.pick(kFiles));
  // `truncate` by name does not create a file, so files that do not exist yet are skipped.
  if (::access(run.path(file).c_str(), F_OK) != 0) return true;
  std::string& content = run.shadow[static_cast<std::size_t>(file)];
  const std::size_t size = new_size(run, content.size());
  run.note("truncate f" + std::to_string(file) + " " + std::to_string(size));
  if (::truncate(run.path(file).c_str(), static_cast<off_t>(size)) != 0) return run.fail_errno("truncate");
  content.resize(size, '\0');
  return true;
}

// A fresh descriptor's view of the whole file: what a later reader sees, size and bytes.
bool check_whole_file(Run& run, int file) {
  run.note("check f" + std::to_string(file));
  const int fd = ::open(run.path(file).c_str(), O_RDONLY);
  // A missing file passes because its copy is still empty; nothing in the run removes files.
  if (fd < 0) return errno == ENOENT || run.fail_errno("open to check");
  struct stat st {};
  // One byte more than kMaxSize. The read loop stops once the buffer is full, and the `fstat` size
  // comparison catches anything larger.
  std::string bytes(kMaxSize + 1, '\0');
  std::size_t total = 0;
  ssize_t count = 0;
  const bool stated = ::fstat(fd, &st) == 0;
  while ((count = ::read(fd, bytes.data() + total, bytes.size() - total)) > 0) total += static_cast<std::size_t>(count);
  ::close(fd);
  // A negative `count` means the last `read` failed. `!stated` means `fstat` failed.
  if (!stated || count < 0) return run.fail_errno("check");
  bytes.resize(total);
  const std::string& wanted = run.shadow[static_cast<std::size_t>(file)];
  // The size is compared on its own, so a wrong st_size is reported even when the bytes match.
  if (static_cast<std::size_t>(st.st_size) != wanted.size()) {
    return run.fail("size " + std::to_string(st.st_size) + ", wanted " + std::to_string(wanted.size()));
  }
  return bytes == wanted || run.fail("read back: wanted " + byte_difference(wanted, bytes));
}

// Roll buckets: 0-7 open (also whenever nothing is open), 8-13 close, 14-16 truncate by name,
// 17-19 check, 20-31 append, 32-51 pwrite, 52-59 ftruncate, 60-99 pread. When no descriptor fits
// the step, an open is done in its place.
bool one_step(Run& run) {
  const std::size_t roll = run.pick(100);
  if (roll < 8 || run.open.empty()) return open_one(run);
  if (roll < 14) return close_one(run);
  if (roll < 17) return truncate_by_name(run);
  if (roll < 20) return check_whole_file(run, static_cast<int>(run.pick(kFiles)));
  const bool append = roll < 32;
  const bool writes = roll < 60;
  OpenFile* file = descriptor_for(run, writes, append);
  if (file == nullptr) return open_one(run);
  if (append) return append_to(run, *file);
  if (roll < 52) return write_at(run, *file);
  if (roll < 60) return truncate_open(run, *file);
  return read_at(run, *file);
}

std::string failure_text(const Run& run, const ExerciserOptions& options, int step) {
  std::string text = "seed " + std::to_string(options.seed) + " (replay with LUMEN_DRIVE_SEED=" +
                     std::to_string(options.seed) + "), step " + std::to_string(step) + ": " + run.failure +
                     "\nlast steps:";
  for (const std::string& recent : run.recent) text += "\n  " + recent;
  return text;
}

// One round of the other program's work in `folder`; says which step failed, and why.
std::string make_rename_and_remove_a_folder(const fs::path& folder) {
  const auto failed = [](const char* step) { return std::string(step) + ": " + ::strerrordesc_np(errno); };
  if (::mkdir((folder / "d").c_str(), 0755) != 0) return failed("mkdir d");
  const int fd = ::open((folder / "d" / "f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return failed("create d/f");
  const bool written = ::write(fd, "x\n", 2) == 2;
  // The descriptor is closed before `written` is looked at, so it is closed on both paths.
  if (::close(fd) != 0 || !written) return failed("write d/f");
  if (::rename((folder / "d").c_str(), (folder / "e").c_str()) != 0) return failed("rename d e");
  if (::unlink((folder / "e" / "f").c_str()) != 0) return failed("unlink e/f");
  if (::rmdir((folder / "e").c_str()) != 0) return failed("rmdir e");
  return {};
}

}  // namespace

// The thread rounds until the main run ends or a round fails. A failing round is counted in
// `rounds` too.
BesideFolderRenames exercise_beside_folder_renames(const fs::path& folder, const fs::path& other,
                                                   const ExerciserOptions& options) {
  BesideFolderRenames out;
  std::atomic<bool> run_ended = false;
  std::thread renamer([&] {
    while (!run_ended && out.renamer_failure.empty()) {
      out.renamer_failure = make_rename_and_remove_a_folder(other);
      ++out.rounds;
    }
  });
  out.run = exercise_random_operations(folder, options);
  run_ended = true;
  // Joined before returning, so `out` is complete and the thread no longer touches it.
  renamer.join();
  return out;
}

std::expected<void, std::string> exercise_random_operations(const fs::path& folder, const ExerciserOptions& options) {
  Run run;
  run.folder = folder;
  run.random.seed(options.seed);
  // A failed step reports its own index. Failures in the final close and check report
  // `options.operations` instead.
  for (int step = 0; step < options.operations; ++step) {
    if (!one_step(run)) return std::unexpected(failure_text(run, options, step));
  }
  // Every descriptor is closed before the final checks, so each fresh descriptor sees what a later
  // reader would see after close.
  while (!run.open.empty()) {
    if (!close_one(run)) return std::unexpected(failure_text(run, options, options.operations));
  }
  for (int file = 0; file < kFiles; ++file) {
    if (!check_whole_file(run, file)) return std::unexpected(failure_text(run, options, options.operations));
  }
  return {};
}

std::uint64_t exerciser_seed() {
  if (const char* given = std::getenv("LUMEN_DRIVE_SEED"); given != nullptr && *given != '\0') {
    // Parsed as decimal. `strtoull` yields 0 for text that is not a number.
    return std::strtoull(given, nullptr, 10);
  }
  std::random_device device;
  // Two `random_device` draws fill the high and low 32 bits of the seed.
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

}  // namespace lumen::testing::conformance
