/*
 * Checks that a folder on a mounted drive behaves as POSIX file calls promise, and returns a
 * readable message for each rule it breaks. Each case gets its own fresh subfolder and makes real
 * system calls through small helpers that turn each result into an Outcome, which holds success or
 * error text. The case chains its steps with all_of, so the first failed step's message becomes
 * the case's result. Plain cases sit in kCases and are exposed through posix_semantics_cases.
 * Cases that need changes made elsewhere or a remount sit in kOutsideCases and run only when the
 * given hooks supply them. posix_semantics_failures runs both tables in order and collects the
 * messages.
 */
#include "drivehost/conformance/posix_semantics.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <thread>

namespace lumen::testing::conformance {
namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<void, std::string>;

// Wraps text as the error side of an Outcome, so every helper can report a failure with one short
// call.
Outcome fail(std::string text) { return std::unexpected(std::move(text)); }

std::string errno_name(int error_number) {
  // Zero maps to "success", so a call that was expected to fail but returned 0 reads plainly, e.g.
  // "unlink it again: success (wanted ...)".
  return error_number == 0 ? "success" : std::string(::strerrordesc_np(error_number));
}

// Only the last component is shown; every case works inside its own folder, so this is enough to
// tell items apart.
std::string name_of(const fs::path& path) { return path.filename().string(); }

// Printable bytes as they are, others as \xNN, so a mismatch shows where zeros or junk are.
std::string printable(std::string_view text) {
  // Example: the byte 0x07 splits into the nibbles 0 and 7 and is written as \x07; a NUL added by
  // a grown truncate shows as \x00.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only 0x20 through 0x7E pass through unchanged. 0x7F and every byte above it is escaped too,
    // because the byte is read as unsigned.
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out + "\"";
}

// The result of one call (0 or -1 with errno) that must fail with one of the given errors.
Outcome refused(const char* call, int result, std::initializer_list<int> wanted) {
  // errno is read only when the call reported failure. A success becomes 0 and can never match a
  // wanted error, so it is reported as "success". Nothing may change errno between the call and
  // this helper, which is why some cases save and restore it.
  const int seen = result < 0 ? errno : 0;
  for (const int error_number : wanted) {
    if (seen == error_number) return {};
  }
  // Only the first listed error appears in the message, even when several are accepted.
  return fail(std::string(call) + ": " + errno_name(seen) + " (wanted " + errno_name(*wanted.begin()) + ")");
}

// A non-negative result covers both 0 and a descriptor, so an open's fd can be passed straight in.
Outcome succeeded(const char* call, int result) {
  if (result >= 0) return {};
  return fail(std::string(call) + ": " + errno_name(errno));
}

// open(2) as a call with the result of mkdir(2): the descriptor is closed at once.
int open_and_close(const fs::path& path, int flags) {
  // The mode is used only when the flags include O_CREAT.
  const int fd = ::open(path.c_str(), flags, 0644);
  // Returning the -1 leaves open's errno intact for refused or succeeded to read.
  if (fd < 0) return fd;
  ::close(fd);
  return 0;
}

Outcome write_text(const fs::path& path, std::string_view text) {
  // O_TRUNC makes a rewrite replace the old bytes entirely rather than overlay them.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return fail("create " + name_of(path) + ": " + errno_name(errno));
  // A short write counts as failure. The close is still done and checked, so an error reported
  // only at close is not lost.
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!whole || !closed) return fail("write " + name_of(path) + ": " + errno_name(errno));
  return {};
}

std::string read_text(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  // A failed open becomes a bracketed error name in place of content, so has_text reports e.g.
  // holds "<No such file or directory>".
  if (fd < 0) return "<" + errno_name(errno) + ">";
  std::string text;
  char chunk[4096];
  ssize_t count;
  while ((count = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(count));
  ::close(fd);
  return text;
}

// Compares the whole content byte for byte, embedded zeros included, and shows both sides through
// printable.
Outcome has_text(const fs::path& path, std::string_view wanted) {
  const std::string seen = read_text(path);
  if (seen == wanted) return {};
  return fail(name_of(path) + " holds " + printable(seen) + ", wanted " + printable(wanted));
}

Outcome is_absent(const fs::path& path) {
  struct stat st {};
  // lstat does not follow a symlink, so a dangling link still counts as present. Success, or any
  // error other than ENOENT, is a failure.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  return fail(name_of(path) + " is still there");
}

// stat follows a symlink, so the size reported is the target's.
Outcome has_size(const fs::path& path, off_t wanted) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("stat " + name_of(path) + ": " + errno_name(errno));
  if (st.st_size == wanted) return {};
  return fail(name_of(path) + " has size " + std::to_string(st.st_size) + ", wanted " + std::to_string(wanted));
}

// Runs the steps in order and stops at the first that fails.
template <class... Steps>
Outcome all_of(Steps&&... steps) {
  // Starts as success so that the first step always runs.
  Outcome outcome;
  ((outcome = outcome ? steps() : outcome), ...);
  return outcome;
}

Outcome exclusive_create(const fs::path& dir) {
  constexpr int kExclusive = O_CREAT | O_EXCL | O_WRONLY;
  // The plain file and the folder must exist before the exclusive opens, which must refuse both
  // with EEXIST. The final read proves the refused open did not truncate "old".
  return all_of([&] { return write_text(dir / "old", "kept"); },
                [&] { return succeeded("mkdir", ::mkdir((dir / "dir").c_str(), 0755)); },
                [&] { return succeeded("O_CREAT|O_EXCL on a new name", open_and_close(dir / "new", kExclusive)); },
                [&] { return has_size(dir / "new", 0); },
                [&] { return refused("O_CREAT|O_EXCL on a file", open_and_close(dir / "old", kExclusive), {EEXIST}); },
                [&] { return refused("O_CREAT|O_EXCL on a folder", open_and_close(dir / "dir", kExclusive), {EEXIST}); },
                [&] { return has_text(dir / "old", "kept"); });
}

Outcome truncate_on_open(const fs::path& dir) {
  const fs::path file = dir / "f";
  return all_of([&] { return write_text(file, "a longer first content"); },
                [&] {
                  // No O_CREAT here, so the file made by the first step must already exist.
                  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
                  if (fd < 0) return succeeded("O_TRUNC open", fd);
                  // fstat runs right after the open and before the write, so the size seen is what
                  // O_TRUNC alone left. A non-zero size means the old 22 bytes were kept.
                  struct stat st {};
                  ::fstat(fd, &st);
                  const bool wrote = ::write(fd, "ab", 2) == 2;
                  ::close(fd);
                  // Checked after the close, so the descriptor is released on every path.
                  if (st.st_size != 0) return fail("size after the O_TRUNC open is " + std::to_string(st.st_size));
                  return wrote ? Outcome{} : fail("write after O_TRUNC: " + errno_name(errno));
                },
                [&] { return has_text(file, "ab"); });
}

Outcome missing_names(const fs::path& dir) {
  struct stat st {};
  // "none" is never created, so each path below it has a missing parent and must give ENOENT
  // rather than be created.
  return all_of([&] { return refused("open a missing file", open_and_close(dir / "none", O_RDONLY), {ENOENT}); },
                [&] { return refused("stat a missing file", ::stat((dir / "none").c_str(), &st), {ENOENT}); },
                [&] {
                  // O_CREAT can make only the last component; the missing parent is not created.
                  return refused("create below a missing folder",
                                 open_and_close(dir / "none/f", O_CREAT | O_WRONLY), {ENOENT});
                },
                [&] { return refused("mkdir below a missing folder", ::mkdir((dir / "none/d").c_str(), 0755), {ENOENT}); });
}

Outcome file_used_as_folder(const fs::path& dir) {
  const fs::path file = dir / "f";
  // The regular file f makes every path "f/x" have a non-folder as its parent.
  return all_of([&] { return write_text(file, "x"); },
                [&] { return refused("open below a file", open_and_close(file / "x", O_RDONLY), {ENOTDIR}); },
                [&] {
                  return refused("create below a file", open_and_close(file / "x", O_CREAT | O_WRONLY),
                                 {ENOTDIR});
                },
                [&] { return refused("mkdir below a file", ::mkdir((file / "x").c_str(), 0755), {ENOTDIR}); },
                [&] {
                  // O_DIRECTORY demands a folder, so opening a plain file with it is ENOTDIR.
                  return refused("O_DIRECTORY on a file", open_and_close(file, O_RDONLY | O_DIRECTORY), {ENOTDIR});
                });
}

Outcome folder_used_as_file(const fs::path& dir) {
  const fs::path folder = dir / "d";
  return all_of([&] { return succeeded("mkdir", ::mkdir(folder.c_str(), 0755)); },
                [&] { return refused("open a folder to write", open_and_close(folder, O_WRONLY), {EISDIR}); },
                [&] { return refused("open a folder to read and write", open_and_close(folder, O_RDWR), {EISDIR}); },
                [&] {
                  // O_CREAT without O_EXCL on an existing folder opens it for writing, so it is
                  // still EISDIR.
                  return refused("O_CREAT on a folder", open_and_close(folder, O_CREAT | O_WRONLY), {EISDIR});
                },
                [&] { return refused("unlink a folder", ::unlink(folder.c_str()), {EISDIR, EPERM}); },
                [&] { return refused("truncate a folder", ::truncate(folder.c_str(), 0), {EISDIR}); });
}

Outcome mkdir_over_existing(const fs::path& dir) {
  return all_of([&] { return succeeded("mkdir", ::mkdir((dir / "d").c_str(), 0755)); },
                [&] { return write_text(dir / "f", "x"); },
                [&] { return refused("mkdir over a folder", ::mkdir((dir / "d").c_str(), 0755), {EEXIST}); },
                [&] { return refused("mkdir over a file", ::mkdir((dir / "f").c_str(), 0755), {EEXIST}); },
                [&] { return has_text(dir / "f", "x"); });
}

Outcome rmdir_rules(const fs::path& dir) {
  return all_of([&] { return succeeded("mkdir", ::mkdir((dir / "full").c_str(), 0755)); },
                [&] { return write_text(dir / "full/child", "kept"); },
                [&] { return succeeded("mkdir", ::mkdir((dir / "empty").c_str(), 0755)); },
                [&] { return refused("rmdir a non-empty folder", ::rmdir((dir / "full").c_str()), {ENOTEMPTY, EEXIST}); },
                [&] { return has_text(dir / "full/child", "kept"); },
                [&] { return refused("rmdir a file", ::rmdir((dir / "full/child").c_str()), {ENOTDIR}); },
                [&] { return refused("rmdir a missing name", ::rmdir((dir / "none").c_str()), {ENOENT}); },
                [&] { return succeeded("rmdir an empty folder", ::rmdir((dir / "empty").c_str())); },
                [&] { return is_absent(dir / "empty"); });
}

Outcome unlink_rules(const fs::path& dir) {
  // g is an unrelated sibling; its unchanged content shows that unlink touched only f.
  return all_of([&] { return write_text(dir / "f", "x"); }, [&] { return write_text(dir / "g", "y"); },
                [&] { return succeeded("unlink a file", ::unlink((dir / "f").c_str())); },
                [&] { return is_absent(dir / "f"); },
                [&] { return refused("unlink it again", ::unlink((dir / "f").c_str()), {ENOENT}); },
                [&] { return has_text(dir / "g", "y"); });
}

Outcome rename_over_file(const fs::path& dir) {
  // A rename onto an existing file replaces it: a disappears and b holds a's bytes. The second
  // rename then moves b into sub under a new name.
  return all_of([&] { return write_text(dir / "a", "from a"); }, [&] { return write_text(dir / "b", "from b"); },
                [&] { return succeeded("rename a over b", ::rename((dir / "a").c_str(), (dir / "b").c_str())); },
                [&] { return is_absent(dir / "a"); }, [&] { return has_text(dir / "b", "from a"); },
                [&] { return succeeded("mkdir", ::mkdir((dir / "sub").c_str(), 0755)); },
                [&] { return succeeded("rename into a folder", ::rename((dir / "b").c_str(), (dir / "sub/c").c_str())); },
                [&] { return has_text(dir / "sub/c", "from a"); });
}

Outcome rename_over_folder(const fs::path& dir) {
  // Sets up a source folder with a child, a non-empty target, an empty target and a plain file, so
  // every rename-over rule is tried with the same source.
  return all_of([&] { return succeeded("mkdir", ::mkdir((dir / "src").c_str(), 0755)); },
                [&] { return write_text(dir / "src/x", "src"); },
                [&] { return succeeded("mkdir", ::mkdir((dir / "full").c_str(), 0755)); },
                [&] { return write_text(dir / "full/y", "full"); },
                [&] { return succeeded("mkdir", ::mkdir((dir / "empty").c_str(), 0755)); },
                [&] { return write_text(dir / "file", "file"); },
                [&] {
                  // The refused renames must come before the successful one, because afterwards
                  // src no longer exists. Both folders' children are checked to prove nothing
                  // moved.
                  return refused("rename a folder over a non-empty folder",
                                 ::rename((dir / "src").c_str(), (dir / "full").c_str()), {ENOTEMPTY, EEXIST});
                },
                [&] { return has_text(dir / "full/y", "full"); }, [&] { return has_text(dir / "src/x", "src"); },
                [&] {
                  // A file cannot replace a folder (EISDIR), and a folder cannot replace a file
                  // (ENOTDIR).
                  return refused("rename a file over a folder", ::rename((dir / "file").c_str(), (dir / "empty").c_str()),
                                 {EISDIR});
                },
                [&] {
                  return refused("rename a folder over a file", ::rename((dir / "src").c_str(), (dir / "file").c_str()),
                                 {ENOTDIR});
                },
                [&] {
                  // Replacing an empty folder is allowed; afterwards src's child x appears under
                  // the name empty.
                  return succeeded("rename a folder over an empty folder",
                                   ::rename((dir / "src").c_str(), (dir / "empty").c_str()));
                },
                [&] { return has_text(dir / "empty/x", "src"); }, [&] { return is_absent(dir / "src"); });
}

Outcome rename_noreplace(const fs::path& dir) {
  // With AT_FDCWD the absolute paths are used as they are. RENAME_NOREPLACE must refuse an
  // existing target with EEXIST instead of replacing it.
  const auto noreplace = [&](const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, (dir / from).c_str(), AT_FDCWD, (dir / to).c_str(), RENAME_NOREPLACE);
  };
  return all_of([&] { return write_text(dir / "a", "from a"); }, [&] { return write_text(dir / "b", "from b"); },
                [&] { return refused("RENAME_NOREPLACE onto a file", noreplace("a", "b"), {EEXIST}); },
                [&] { return has_text(dir / "a", "from a"); }, [&] { return has_text(dir / "b", "from b"); },
                [&] { return succeeded("RENAME_NOREPLACE onto a new name", noreplace("a", "c")); },
                [&] { return is_absent(dir / "a"); }, [&] { return has_text(dir / "c", "from a"); });
}

Outcome truncate_by_name(const fs::path& dir) {
  const fs::path file = dir / "f";
  // Example: ten bytes cut to 4 leave "0123", and growing to 7 appends three zero bytes.
  return all_of([&] { return write_text(file, "0123456789"); },
                [&] { return succeeded("truncate to 4", ::truncate(file.c_str(), 4)); },
                [&] { return has_text(file, "0123"); },
                [&] { return succeeded("truncate to 7", ::truncate(file.c_str(), 7)); },
                [&] { return has_text(file, std::string("0123\0\0\0", 7)); },
                [&] { return refused("truncate a missing file", ::truncate((dir / "none").c_str(), 0), {ENOENT}); });
}

Outcome truncate_open_file(const fs::path& dir) {
  const fs::path file = dir / "f";
  return all_of([&] { return write_text(file, "hello world"); },
                [&] {
                  const int fd = ::open(file.c_str(), O_RDWR);
                  if (fd < 0) return succeeded("open", fd);
                  char back[16] = {};
                  // Shrinks to 5 and reads back, then grows to 8 and reads again through the same
                  // descriptor. Results are checked after the close, so the descriptor is released
                  // on every path.
                  const bool shrunk = ::ftruncate(fd, 5) == 0;
                  const ssize_t count = ::pread(fd, back, sizeof back, 0);
                  const bool grown = ::ftruncate(fd, 8) == 0;
                  const ssize_t grown_count = ::pread(fd, back, sizeof back, 0);
                  ::close(fd);
                  if (!shrunk || !grown) return fail("ftruncate: " + errno_name(errno));
                  // Each pread from offset 0 asks for 16 bytes, so its count equals the file size:
                  // 5 after the cut and 8 after growing. The three grown bytes after "hello" must
                  // be zeros.
                  if (count != 5 || grown_count != 8 || std::memcmp(back, "hello\0\0\0", 8) != 0) {
                    return fail("reads after ftruncate gave " + std::to_string(count) + " and " +
                                std::to_string(grown_count) + " bytes");
                  }
                  return Outcome{};
                },
                [&] { return has_size(file, 8); },
                [&] {
                  const int fd = ::open(file.c_str(), O_RDONLY);
                  // If the open fails, its -1 and errno go on to refused.
                  const int result = fd < 0 ? fd : ::ftruncate(fd, 0);
                  // close may change errno, so the ftruncate's error is saved and restored before
                  // refused reads it.
                  const int seen = errno;
                  if (fd >= 0) ::close(fd);
                  errno = seen;
                  // POSIX gives EBADF or EINVAL for a descriptor that is not open for writing.
                  return refused("ftruncate a read-only descriptor", result, {EINVAL, EBADF});
                },
                [&] { return has_size(file, 8); });
}

// A program that removes a file it still has open (a temporary file's usual life) goes on using
// the descriptor: its size, its content and its end.
Outcome unlinked_open_file(const fs::path& dir) {
  const fs::path file = dir / "f";
  // O_TRUNC ensures that a leftover file with the same name adds no bytes.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return succeeded("create", fd);
  // Every early return goes through done, so the descriptor is closed. The final close is checked
  // on its own path and not through done, so the descriptor is closed only once.
  const auto done = [fd](Outcome outcome) {
    ::close(fd);
    return outcome;
  };
  if (::write(fd, "unlinked", 8) != 8) return done(fail("write: " + errno_name(errno)));
  // From here on the file has no name; every later check reaches it only through fd.
  if (::unlink(file.c_str()) != 0) return done(fail("unlink the open file: " + errno_name(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return done(fail("fstat after unlink: " + errno_name(errno)));
  if (st.st_size != 8) return done(fail("fstat after unlink shows size " + std::to_string(st.st_size)));
  char back[8] = {};
  if (::pread(fd, back, sizeof back, 0) != 8 || std::memcmp(back, "unlinked", 8) != 0) {
    return done(fail("pread after unlink: " + errno_name(errno)));
  }
  // Cutting the 8 bytes to 3 through the nameless file must show in the next fstat.
  if (::ftruncate(fd, 3) != 0) return done(fail("ftruncate after unlink: " + errno_name(errno)));
  if (::fstat(fd, &st) != 0 || st.st_size != 3) return done(fail("fstat after the cut: " + errno_name(errno)));
  if (::close(fd) != 0) return fail("close after unlink: " + errno_name(errno));
  // Once the last descriptor is closed, nothing may remain under the old name.
  return is_absent(file);
}

// The same for a file the descriptor has not read or written yet, and after the folder it was
// removed from took another name: the descriptor still answers for the file itself.
Outcome unlinked_untouched_file(const fs::path& dir) {
  const fs::path folder = dir / "d";
  // Each setup step returns its own failure before a descriptor exists, so nothing needs closing
  // yet.
  if (const Outcome made = succeeded("mkdir d", ::mkdir(folder.c_str(), 0755)); !made) return made;
  if (const Outcome written = write_text(folder / "k", "kept bytes"); !written) return written;
  // The file is opened fresh and neither read nor written before the unlink, so the drive must
  // find its bytes after both its name and its folder's name are gone.
  const int fd = ::open((folder / "k").c_str(), O_RDWR);
  if (fd < 0) return succeeded("open d/k", fd);
  const auto done = [fd](Outcome outcome) {
    ::close(fd);
    return outcome;
  };
  if (::unlink((folder / "k").c_str()) != 0) return done(fail("unlink d/k: " + errno_name(errno)));
  // The folder is renamed after the unlink, so its old path cannot lead the descriptor to the file
  // either.
  if (::rename(folder.c_str(), (dir / "dx").c_str()) != 0) return done(fail("rename d to dx: " + errno_name(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size != 10) return done(fail("fstat after the rename: " + errno_name(errno)));
  char back[10] = {};
  if (::pread(fd, back, sizeof back, 0) != 10 || std::memcmp(back, "kept bytes", 10) != 0) {
    return done(fail("pread after unlink: " + errno_name(errno)));
  }
  // Overwrites one byte and then cuts to 4, so "kept bytes" becomes "Kept".
  if (::pwrite(fd, "K", 1, 0) != 1) return done(fail("pwrite after unlink: " + errno_name(errno)));
  if (::ftruncate(fd, 4) != 0) return done(fail("ftruncate after unlink: " + errno_name(errno)));
  if (::pread(fd, back, sizeof back, 0) != 4 || std::memcmp(back, "Kept", 4) != 0) {
    return done(fail("pread after the cut: " + errno_name(errno)));
  }
  if (::close(fd) != 0) return fail("close after unlink: " + errno_name(errno));
  // rmdir succeeds only if dx holds no entry at all, hidden ones included. So the removed file
  // must leave nothing behind once its last descriptor is closed.
  return all_of([&] { return is_absent(dir / "dx" / "k"); },
                [&] { return succeeded("rmdir dx", ::rmdir((dir / "dx").c_str())); });
}

// A name like the ones libfuse hides removed open files under is an ordinary name to a
// program: renaming a file to it, or saving over it through a temporary file, keeps the bytes.
Outcome rename_to_hidden_looking_name(const fs::path& dir) {
  // The name has the hidden shape; the case expects the drive to treat it like any other file
  // name.
  const fs::path hidden = dir / ".fuse_hidden0000000a00000001";
  // The name must survive being a rename target twice, first by a plain rename and then by a save
  // that replaces it, and must then go with a normal unlink.
  return all_of([&] { return write_text(dir / "report.txt", "precious data"); },
                [&] { return succeeded("rename to the name", ::rename((dir / "report.txt").c_str(), hidden.c_str())); },
                [&] { return is_absent(dir / "report.txt"); }, [&] { return has_text(hidden, "precious data"); },
                [&] { return write_text(dir / "save.tmp", "saved again"); },
                [&] { return succeeded("save over the name", ::rename((dir / "save.tmp").c_str(), hidden.c_str())); },
                [&] { return has_text(hidden, "saved again"); },
                [&] { return succeeded("unlink the name", ::unlink(hidden.c_str())); },
                [&] { return is_absent(hidden); });
}

// A file a rename replaces while a program reads it: the program goes on with what it opened.
Outcome rename_over_open_file(const fs::path& dir) {
  return all_of([&] { return write_text(dir / "a", "new content"); }, [&] { return write_text(dir / "b", "old"); },
                [&] {
                  // The descriptor is opened before the rename, so it refers to the old b.
                  const int fd = ::open((dir / "b").c_str(), O_RDONLY);
                  if (fd < 0) return succeeded("open b", fd);
                  char before[8] = {};
                  const bool read_before = ::pread(fd, before, sizeof before, 0) == 3;
                  const bool renamed = ::rename((dir / "a").c_str(), (dir / "b").c_str()) == 0;
                  // errno is saved at once, because the pread and fstat that follow may change it.
                  const int seen = errno;
                  char after[8] = {};
                  const ssize_t count = ::pread(fd, after, sizeof after, 0);
                  struct stat st {};
                  // Through the descriptor the old file must still be 3 bytes, even though b now
                  // names an 11-byte file.
                  const bool stated = ::fstat(fd, &st) == 0 && st.st_size == 3;
                  ::close(fd);
                  if (!renamed) return fail("rename a over the open b: " + errno_name(seen));
                  if (!read_before || count != 3 || std::memcmp(after, "old", 3) != 0 || !stated) {
                    return fail("the open b no longer reads what it opened");
                  }
                  return Outcome{};
                },
                [&] { return is_absent(dir / "a"); }, [&] { return has_text(dir / "b", "new content"); });
}

// The process's umask for one case, put back when the case ends.
struct UmaskForCase {
  // umask returns the mask it replaces, and the destructor restores it; copying is deleted so the
  // restore happens only once.
  explicit UmaskForCase(mode_t mask) : before(::umask(mask)) {}
  ~UmaskForCase() { ::umask(before); }
  UmaskForCase(const UmaskForCase&) = delete;
  UmaskForCase& operator=(const UmaskForCase&) = delete;
  mode_t before;
};

// Whether the folder's file system keeps permission bits as set: the cloud drive keeps only
// read-only, and shows its own fixed bits for every file and folder.
bool keeps_permission_bits(const fs::path& dir) {
  const fs::path probe = dir / "mode-probe";
  struct stat st {};
  // An empty write_text creates the probe. In 0604 the owner, group and others bits all differ, so
  // a drive that rewrites modes will not read it back exactly. The probe is removed whatever the
  // result.
  const bool kept = write_text(probe, "") && ::chmod(probe.c_str(), 0604) == 0 && ::stat(probe.c_str(), &st) == 0 &&
                    (st.st_mode & 07777) == 0604;
  ::unlink(probe.c_str());
  return kept;
}

// A new item shows the mode it was made with after the umask; where permission bits are not
// kept, its owner's bits at least are what was asked.
Outcome made_with_mode(const fs::path& path, mode_t wanted, bool bits_kept) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("stat " + name_of(path) + ": " + errno_name(errno));
  // Only the permission, setuid, setgid and sticky bits are compared; the file type bits are
  // masked off.
  const mode_t seen = st.st_mode & 07777;
  // Example: where bits are not kept and 0664 is wanted, only its 0600 owner part is compared, so
  // a drive showing 0644 still passes.
  const mode_t compared = bits_kept ? 07777 : 0700;
  if ((seen & compared) == (wanted & compared)) return {};
  char text[64];
  // %04o prints the octal modes, e.g. " has mode 0644, wanted 0664", which fits easily in 64
  // bytes.
  std::snprintf(text, sizeof text, " has mode %04o, wanted %04o", static_cast<unsigned>(seen), static_cast<unsigned>(wanted));
  return fail(name_of(path) + text);
}

Outcome create_with_mode(const fs::path& path, mode_t mode) {
  // O_EXCL makes an existing name fail instead of keeping its old mode. The current umask filters
  // the mode argument.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, mode);
  if (fd < 0) return fail("create " + name_of(path) + ": " + errno_name(errno));
  ::close(fd);
  return {};
}

Outcome group_writable_umask(const fs::path& dir) {
  // The probe runs before the mask is set. chmod ignores the umask, and the probe file is removed
  // before the case's own files are made.
  const bool bits_kept = keeps_permission_bits(dir);
  // The mask lives until this function returns, which is after all_of has run every step; then the
  // old mask is put back.
  const UmaskForCase mask(002);
  // Example: with umask 002, 0666 loses the others-write bit and becomes 0664, and 0777 becomes
  // 0775.
  return all_of([&] { return create_with_mode(dir / "f", 0666); },
                [&] { return made_with_mode(dir / "f", 0664, bits_kept); },
                [&] { return succeeded("mkdir 0777", ::mkdir((dir / "d").c_str(), 0777)); },
                [&] { return made_with_mode(dir / "d", 0775, bits_kept); });
}

Outcome no_umask(const fs::path& dir) {
  const bool bits_kept = keeps_permission_bits(dir);
  const UmaskForCase mask(0);
  // With umask 0 nothing is cleared, so 0620 must come back as 0620. The mode has group-write
  // without group-read, so a drive that applies its own bits shows a difference.
  return all_of([&] { return create_with_mode(dir / "f", 0620); },
                [&] { return made_with_mode(dir / "f", 0620, bits_kept); });
}

// Each entry pairs the rule text used in failure messages with the function that checks it in a
// fresh folder. posix_semantics_failures runs them in this order.
constexpr SemanticsCase kCases[] = {
    {"O_CREAT|O_EXCL creates a new name and refuses an existing one", exclusive_create},
    {"O_TRUNC empties a file on open", truncate_on_open},
    {"a missing name or folder is ENOENT", missing_names},
    {"a file used as a folder is ENOTDIR", file_used_as_folder},
    {"a folder opened for writing is EISDIR", folder_used_as_file},
    {"mkdir over an existing name is EEXIST", mkdir_over_existing},
    {"rmdir removes only an empty folder", rmdir_rules},
    {"unlink removes the file and only it", unlink_rules},
    {"rename replaces a file and moves between folders", rename_over_file},
    {"rename onto folders follows the folder rules", rename_over_folder},
    {"RENAME_NOREPLACE keeps an existing target", rename_noreplace},
    {"truncate by name shrinks and grows with zeros", truncate_by_name},
    {"ftruncate changes what the open file reads", truncate_open_file},
    {"an unlinked open file keeps answering through its descriptor", unlinked_open_file},
    {"a file replaced by a rename stays what it was for its opens", rename_over_open_file},
    {"an unlinked file not yet read answers through its descriptor after its folder moves", unlinked_untouched_file},
    {"a rename to a hidden-looking name is a program's own", rename_to_hidden_looking_name},
    {"with umask 002 open(O_CREAT, 0666) makes 0664 and mkdir(0777) makes 0775 (owner bits only where bits are not kept)",
     group_writable_umask},
    {"with umask 0 open(O_CREAT, 0620) makes 0620 (owner bits only where bits are not kept)", no_umask},
};

// Past the time a drive lets the kernel keep names and attributes (a second on ours), so what
// follows is asked of the drive, as it is when a person looks again later.
void wait_past_kernel_caching() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

// The kernel lets go of the names and inodes nothing holds, as it does under memory pressure or
// after a while, where it may (as root).
void make_the_kernel_forget() {
  // Waits first so that cached entries have expired, then writes 2 to drop_caches, which frees
  // dentries and inodes but not the page cache.
  wait_past_kernel_caching();
  // A failure of the stream, as when not running as root, is not checked, so the case goes on with
  // only the wait.
  std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
}

// Fills number only on success; otherwise the caller's variable keeps its previous value.
Outcome inode_of(const fs::path& path, ino_t& number) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("stat " + name_of(path) + ": " + errno_name(errno));
  number = st.st_ino;
  return {};
}

// Looks the path up again, so the number compared comes from a fresh stat.
Outcome same_inode(const fs::path& path, ino_t wanted, const char* after) {
  ino_t number = 0;
  if (Outcome seen = inode_of(path, number); !seen) return seen;
  if (number == wanted) return {};
  return fail(name_of(path) + " has inode " + std::to_string(number) + " after " + after + ", was " +
              std::to_string(wanted));
}

// Uses neither the relative path nor the hooks, so it runs whatever hooks are given.
Outcome inode_through_renames(const fs::path& dir, const fs::path&, const OutsideHooks&) {
  ino_t file = 0;
  ino_t folder = 0;
  // The numbers are taken before any rename and compared after each one. The final lookups follow
  // make_the_kernel_forget, so the drive must give the same numbers when the kernel looks the
  // names up anew.
  return all_of([&] { return succeeded("mkdir", ::mkdir((dir / "d").c_str(), 0755)); },
                [&] { return write_text(dir / "d/f", "numbered"); }, [&] { return inode_of(dir / "d/f", file); },
                [&] { return inode_of(dir / "d", folder); },
                [&] { return succeeded("rename d/f to d/g", ::rename((dir / "d/f").c_str(), (dir / "d/g").c_str())); },
                [&] { return same_inode(dir / "d/g", file, "its rename"); },
                [&] { return succeeded("rename d to e", ::rename((dir / "d").c_str(), (dir / "e").c_str())); },
                [&] { return same_inode(dir / "e/g", file, "its folder's rename"); },
                [&] { return same_inode(dir / "e", folder, "its rename"); },
                [&] {
                  make_the_kernel_forget();
                  return same_inode(dir / "e/g", file, "the kernel let it go");
                },
                [&] { return same_inode(dir / "e", folder, "the kernel let it go"); });
}

// Made elsewhere: on the cloud drive, a file made through the drive takes its lasting number at
// the first mount after its first send (see the cloud drive's index numbers).
Outcome inode_through_remount(const fs::path& dir, const fs::path& relative, const OutsideHooks& hooks) {
  ino_t file = 0;
  ino_t folder = 0;
  ino_t other = 0;
  // Both items are made elsewhere and seen here only after a remount. The first time, d/f is
  // looked up before d; after the second remount, e goes first, so the numbers cannot depend on
  // lookup order.
  return all_of([&] { return hooks.change_elsewhere(relative / "d/f", "numbered"); },
                [&] { return hooks.change_elsewhere(relative / "e", "other"); }, [&] { return hooks.remount(); },
                [&] { return inode_of(dir / "d/f", file); }, [&] { return inode_of(dir / "d", folder); },
                [&] { return hooks.remount(); },
                // Looked up in another order than before the remount.
                [&] { return inode_of(dir / "e", other); }, [&] { return same_inode(dir / "d/f", file, "a remount"); },
                [&] { return same_inode(dir / "d", folder, "a remount"); });
}

// A file another computer made, listed here (ls -l), then given other bytes there: it reads as
// it is now and shows that size, and a program can save over it.
Outcome changed_elsewhere(const fs::path& dir, const fs::path& relative, const OutsideHooks& hooks,
                          std::string_view changed) {
  const fs::path file = dir / "g.txt";
  // The first remount makes the drive list g.txt at 4 bytes, as a listing would, before the file
  // changes elsewhere.
  return all_of([&] { return hooks.change_elsewhere(relative / "g.txt", "ABCD"); }, [&] { return hooks.remount(); },
                [&] { return has_size(file, 4); }, [&] { return hooks.change_elsewhere(relative / "g.txt", changed); },
                [&] {
                  // Waits so the kernel asks the drive again instead of using its cached size and
                  // content.
                  wait_past_kernel_caching();
                  return has_text(file, changed);
                },
                [&] { return has_size(file, static_cast<off_t>(changed.size())); },
                [&] { return write_text(file, "CCCC"); }, [&] { return has_text(file, "CCCC"); });
}

Outcome grown_elsewhere(const fs::path& dir, const fs::path& relative, const OutsideHooks& hooks) {
  // Eight bytes, longer than the four listed.
  return changed_elsewhere(dir, relative, hooks, "ABCDEFGH");
}

Outcome shrunk_elsewhere(const fs::path& dir, const fs::path& relative, const OutsideHooks& hooks) {
  // Two bytes, shorter than the four listed.
  return changed_elsewhere(dir, relative, hooks, "AB");
}

// An editor's save: the new bytes written to a temporary file, renamed over the name another
// computer has changed since the drive listed it. The rename succeeds and the temporary name goes
// either way; the saved bytes are at the name, or, where the drive keeps changes made elsewhere,
// the change stays at the name and the save lands beside it.
Outcome save_by_rename_over_a_changed_file(const fs::path& dir, const fs::path& relative, const OutsideHooks& hooks) {
  const fs::path held = dir / "held.txt";
  const fs::path temporary = dir / ".held.tmp";
  // Chooses which of the two outcomes described above is checked.
  const bool kept = hooks.keeps_changes_made_elsewhere;
  // The file is listed as "first" and then changed elsewhere to "theirs", so the drive's view is
  // stale when the save's rename lands.
  return all_of([&] { return hooks.change_elsewhere(relative / "held.txt", "first"); }, [&] { return hooks.remount(); },
                [&] { return has_text(held, "first"); },
                [&] { return hooks.change_elsewhere(relative / "held.txt", "theirs"); },
                [&] { return write_text(temporary, "mine"); },
                [&] { return succeeded("rename the save over the name", ::rename(temporary.c_str(), held.c_str())); },
                [&] { return is_absent(temporary); },
                [&] {
                  wait_past_kernel_caching();
                  // Where changes made elsewhere are kept, "theirs" stays at the name and "mine"
                  // must appear as "held (conflict copy).txt"; otherwise that copy must not exist.
                  return has_text(held, kept ? "theirs" : "mine");
                },
                [&] { return kept ? has_text(dir / "held (conflict copy).txt", "mine") : is_absent(dir / "held (conflict copy).txt"); });
}

// Rules about changes made outside the drive and about what outlives the kernel's memory or a
// remount; each runs where the runner gives the hooks it needs.
struct OutsideCase {
  const char* rule;
  // Gets the absolute folder for local calls and the path relative to the drive folder for the
  // hooks, which reach the same item from outside.
  Outcome (*check)(const fs::path& folder, const fs::path& relative, const OutsideHooks& hooks);
  // can_run checks this flag and needs_remount against the hooks.
  bool needs_change_elsewhere;
  bool needs_remount;
};

// Only the first entry needs neither hook.
constexpr OutsideCase kOutsideCases[] = {
    {"a file keeps its inode number through renames and the kernel letting it go", inode_through_renames, false,
     false},
    {"a file and its folder keep their inode numbers through a remount", inode_through_remount, true, true},
    {"a file grown elsewhere reads whole and shows its new size", grown_elsewhere, true, true},
    {"a file shrunk elsewhere reads as it is now and shows its new size", shrunk_elsewhere, true, true},
    {"a save by rename over a file changed elsewhere keeps what the drive promises", save_by_rename_over_a_changed_file,
     true, true},
};

bool can_run(const OutsideCase& c, const OutsideHooks& hooks) {
  // A case is skipped when a hook it needs is empty, as judged by the hook's truth value.
  return (!c.needs_change_elsewhere || hooks.change_elsewhere) && (!c.needs_remount || hooks.remount);
}

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const SemanticsCase> posix_semantics_cases() { return kCases; }

std::vector<std::string> posix_semantics_failures(const fs::path& folder, const OutsideHooks& hooks) {
  std::vector<std::string> failures;
  // One counter runs across both loops, so every case gets its own folder. The 19 plain cases use
  // case0 to case18, and the first outside case that runs gets outside19.
  int index = 0;
  for (const SemanticsCase& c : kCases) {
    const fs::path own = folder / ("case" + std::to_string(index++));
    // A failed mkdir, such as EEXIST from a leftover folder, is reported under the case's rule,
    // and the check is not run.
    Outcome outcome = succeeded("mkdir for the case", ::mkdir(own.c_str(), 0755));
    if (outcome) outcome = c.check(own);
    if (!outcome) failures.push_back(std::string(c.rule) + ": " + outcome.error());
  }
  for (const OutsideCase& c : kOutsideCases) {
    // A skipped case takes no number, because index advances only after this test.
    if (!can_run(c, hooks)) continue;
    // Kept relative to folder so it can be passed to the hooks as is.
    const fs::path relative = "outside" + std::to_string(index++);
    Outcome outcome = succeeded("mkdir for the case", ::mkdir((folder / relative).c_str(), 0755));
    if (outcome) outcome = c.check(folder / relative, relative, hooks);
    if (!outcome) failures.push_back(std::string(c.rule) + ": " + outcome.error());
  }
  // Empty when every case that ran passed; skipped outside cases add nothing.
  return failures;
}

}  // namespace lumen::testing::conformance
