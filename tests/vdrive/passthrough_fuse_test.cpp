#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "drivehost/fuse_fixture.hpp"
#include "vdrive/passthrough_fixture.hpp"
#include "src/app/selftest_helpers.hpp"
#include "src/host/states.hpp"
#include "src/machine/drive_letters.hpp"
#include "platform/drive_letters.hpp"
#include "src/drivehost/mount_drive.hpp"
#include "src/vdrive/commands.hpp"
#include "src/vdrive/passthrough_mount.hpp"

namespace lumen::testing {
namespace {

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string file_text(const std::filesystem::path& path) { return read_text_file(path).value_or("<unreadable>"); }

using PassthroughTest = MountedPassthroughTest;

TEST_F(PassthroughTest, WritesShowBothWaysAndNamesChangeAsAsked) {
  write_file(on_drive("a.txt"), "through the drive");
  EXPECT_EQ(file_text(in_backing("a.txt")), "through the drive");
  write_file(in_backing("b.txt"), "from the backing folder");
  EXPECT_EQ(file_text(on_drive("b.txt")), "from the backing folder");

  ASSERT_EQ(::mkdir(on_drive("sub").c_str(), 0755), 0);
  EXPECT_TRUE(std::filesystem::is_directory(in_backing("sub")));
  write_file(on_drive("sub/inner.txt"), "x");
  errno = 0;
  EXPECT_EQ(::rmdir(on_drive("sub").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_TRUE(std::filesystem::exists(in_backing("sub/inner.txt")));

  errno = 0;
  EXPECT_EQ(::renameat2(AT_FDCWD, on_drive("a.txt").c_str(), AT_FDCWD, on_drive("b.txt").c_str(), RENAME_NOREPLACE), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(::rename(on_drive("a.txt").c_str(), on_drive("b.txt").c_str()), 0);
  EXPECT_EQ(file_text(in_backing("b.txt")), "through the drive");
  EXPECT_FALSE(std::filesystem::exists(in_backing("a.txt")));

  ASSERT_EQ(::unlink(on_drive("sub/inner.txt").c_str()), 0);
  ASSERT_EQ(::rmdir(on_drive("sub").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(in_backing("sub")));
  ASSERT_EQ(::unlink(on_drive("b.txt").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(backing.path));
}

// Files are opened uncached: a change made in the backing folder while the drive's file is
// open is what the next read on that open file gets, not pages the kernel kept from before.
TEST_F(PassthroughTest, OpenFileReadsWhatTheBackingFileHoldsNow) {
  write_file(in_backing("live.txt"), "first");
  const int fd = ::open(on_drive("live.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char bytes[16] = {};
  EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 0), 5);
  write_file(in_backing("live.txt"), "second");
  EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 0), 6);
  EXPECT_EQ(std::string_view(bytes, 6), "second");
  ::close(fd);
}

std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  return bytes;
}

// What a read of `length` bytes at `offset` on the open file gives.
std::string read_at(int fd, std::size_t length, off_t offset) {
  std::string bytes(length, '\0');
  const ssize_t count = ::pread(fd, bytes.data(), length, offset);
  bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  return count < 0 ? "<failed>" : bytes;
}

// Large reads are answered from the backing file itself, not from a copy: they must end where
// the file ends now (short across the end, empty past it) and show a cut or a rewrite made
// while the drive's file is open.
TEST_F(PassthroughTest, LargeReadsEndWhereTheBackingFileEndsAndFollowItsChanges) {
  constexpr std::size_t kMiB = 1 << 20;
  const std::string first = patterned(kMiB + 5000, 1);
  write_file(in_backing("big.bin"), first);
  const int fd = ::open(on_drive("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_at(fd, kMiB, 0), first.substr(0, kMiB));
  EXPECT_EQ(read_at(fd, 64 * 1024, kMiB), first.substr(kMiB));
  EXPECT_EQ(read_at(fd, 64 * 1024, static_cast<off_t>(first.size())), "");
  EXPECT_EQ(read_at(fd, 64 * 1024, 3 * kMiB), "");

  ASSERT_EQ(::truncate(in_backing("big.bin").c_str(), 300'000), 0);
  EXPECT_EQ(read_at(fd, kMiB, 0), first.substr(0, 300'000));
  const std::string second = patterned(300'000, 2);
  {
    std::fstream rewrite(in_backing("big.bin"), std::ios::in | std::ios::out | std::ios::binary);
    rewrite << second;
  }
  EXPECT_EQ(read_at(fd, 256 * 1024, 0), second.substr(0, 256 * 1024));
  ::close(fd);
}

TEST_F(PassthroughTest, BackslashNamesAreRefusedAndLeftOutOfListings) {
  write_file(in_backing("a\\b"), "odd");
  write_file(in_backing("plain"), "ok");
  const auto names = list_names(drive.path);
  EXPECT_EQ(names, std::vector<std::string>{"plain"});
  errno = 0;
  EXPECT_EQ(::open(on_drive("c\\d").c_str(), O_CREAT | O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(std::filesystem::exists(in_backing("c\\d")));
}

TEST_F(PassthroughTest, LinksStayInsideTheBackingFolder) {
  TempFolder outside;
  write_file(outside.path / "secret.txt", "outside");
  std::filesystem::create_directory_symlink(outside.path, in_backing("out"));
  std::filesystem::create_symlink(outside.path / "secret.txt", in_backing("secret-link"));
  write_file(in_backing("inside.txt"), "inside");
  std::filesystem::create_symlink("inside.txt", in_backing("inside-link"));

  EXPECT_EQ(file_text(on_drive("inside-link")), "inside");
  EXPECT_EQ(file_text(on_drive("secret-link")), "<unreadable>");
  EXPECT_EQ(file_text(on_drive("out/secret.txt")), "<unreadable>");
  errno = 0;
  EXPECT_EQ(::open(on_drive("out/new.txt").c_str(), O_CREAT | O_WRONLY, 0644), -1);
  EXPECT_FALSE(std::filesystem::exists(outside.path / "new.txt"));

  // Attributes too: a link inside shows what it points to, one leading out shows nothing,
  // wherever the link sits (".." from a sub-folder is still inside).
  std::filesystem::create_directory(in_backing("sub"));
  std::filesystem::create_symlink("../inside.txt", in_backing("sub/up-link"));
  std::filesystem::create_symlink("../../" + outside.path.filename().string() + "/secret.txt",
                                  in_backing("sub/escape-link"));
  std::filesystem::create_directory_symlink("sub", in_backing("sub-link"));
  // Listed first: a listing's entries for links must not stand in for their lookups.
  EXPECT_EQ(list_names(drive.path).size(), 6u);
  EXPECT_EQ(list_names(on_drive("sub")).size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(on_drive("inside-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 6);
  ASSERT_EQ(::stat(on_drive("sub/up-link").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 6);
  ASSERT_EQ(::stat(on_drive("sub-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(::stat(on_drive("sub-link/up-link").c_str(), &st), 0);
  for (const char* name : {"secret-link", "out", "out/secret.txt", "sub/escape-link"}) {
    EXPECT_EQ(::stat(on_drive(name).c_str(), &st), -1) << name;
  }

  // Removing a link removes the link, never what it points to.
  ASSERT_EQ(::unlink(on_drive("sub/up-link").c_str()), 0);
  ASSERT_EQ(::unlink(on_drive("inside-link").c_str()), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(in_backing("inside-link")));
  EXPECT_EQ(file_text(in_backing("inside.txt")), "inside");
}

// The kernel keeps a folder it looked up for a second, and the drive the folder it last looked
// in for a moment; if the backing folder's entry is swapped for a link leading out meanwhile,
// a name below it may still show the folder from before, but never what lies outside.
TEST_F(PassthroughTest, AFolderSwappedForALinkOutDoesNotLeadOut) {
  TempFolder outside;
  write_file(outside.path / "secret.txt", "outside");
  std::filesystem::create_directory(in_backing("sub"));
  write_file(in_backing("sub/secret.txt"), "inside");
  write_file(in_backing("sub/other.txt"), "x");
  struct stat st {};
  ASSERT_EQ(::stat(on_drive("sub/other.txt").c_str(), &st), 0);
  std::filesystem::rename(in_backing("sub"), in_backing("old-sub"));
  std::filesystem::create_directory_symlink(outside.path, in_backing("sub"));

  if (::stat(on_drive("sub/secret.txt").c_str(), &st) == 0) {
    EXPECT_EQ(st.st_size, 6);
  }
  EXPECT_EQ(::unlink(on_drive("sub/secret.txt").c_str()), -1);
  EXPECT_EQ(file_text(on_drive("sub/secret.txt")), "<unreadable>");
  EXPECT_EQ(file_text(outside.path / "secret.txt"), "outside");
  EXPECT_EQ(file_text(in_backing("old-sub/secret.txt")), "inside");
}

// Folders made, renamed or removed through the drive show at once in the names below them.
TEST_F(PassthroughTest, FolderChangesThroughTheDriveShowAtOnceBelowThem) {
  ASSERT_EQ(::mkdir(on_drive("sub").c_str(), 0755), 0);
  write_file(on_drive("sub/first.txt"), "1");
  struct stat st {};
  ASSERT_EQ(::stat(on_drive("sub/first.txt").c_str(), &st), 0);
  ASSERT_EQ(::rename(on_drive("sub").c_str(), on_drive("old").c_str()), 0);
  ASSERT_EQ(::mkdir(on_drive("sub").c_str(), 0755), 0);
  write_file(on_drive("sub/second.txt"), "22");
  ASSERT_EQ(::stat(on_drive("sub/second.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 2);
  EXPECT_EQ(::stat(on_drive("sub/first.txt").c_str(), &st), -1);

  ASSERT_EQ(::unlink(on_drive("sub/second.txt").c_str()), 0);
  ASSERT_EQ(::rmdir(on_drive("sub").c_str()), 0);
  ASSERT_EQ(::mkdir(on_drive("sub").c_str(), 0755), 0);
  write_file(on_drive("sub/third.txt"), "333");
  ASSERT_EQ(::stat(on_drive("sub/third.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
}

// Each name's inode number as stat, fstat of an open descriptor and a listing of its folder
// give it, in that order.
struct InodeNumbers {
  ino_t by_name = 0;
  ino_t open = 0;
  ino_t listed = 0;
  bool operator==(const InodeNumbers&) const = default;
};

ino_t listed_inode(const std::filesystem::path& path) {
  DIR* listing = ::opendir(path.parent_path().c_str());
  if (listing == nullptr) return 0;
  ino_t found = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (path.filename() == entry->d_name) found = entry->d_ino;
  }
  ::closedir(listing);
  return found;
}

InodeNumbers inode_numbers(const std::filesystem::path& path) {
  InodeNumbers numbers;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) numbers.by_name = st.st_ino;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0 && ::fstat(fd, &st) == 0) numbers.open = st.st_ino;
  if (fd >= 0) ::close(fd);
  numbers.listed = listed_inode(path);
  return numbers;
}

void PrintTo(const InodeNumbers& numbers, std::ostream* out) {
  *out << "{stat " << numbers.by_name << ", fstat " << numbers.open << ", listed " << numbers.listed << "}";
}

// A file is known by the backing file's inode number, however the kernel reached it and however
// often it forgot it in between (memory pressure, or a new mount), so that programs that keep
// files' numbers (git's index) do not take every file for a new one.
TEST_F(PassthroughTest, FilesShowTheirBackingInodeNumbersAcrossForgets) {
  std::filesystem::create_directories(in_backing("sub/deeper"));
  write_file(in_backing("top.txt"), "1");
  write_file(in_backing("sub/deeper/low.txt"), "2");
  write_file(on_drive("sub/made.txt"), "3");
  const std::vector<std::string> names = {"top.txt", "sub", "sub/deeper", "sub/deeper/low.txt", "sub/made.txt"};
  const auto expect_backing_numbers = [&](const std::string& when) {
    for (const auto& name : names) {
      const ino_t backing_number = inode_numbers(in_backing(name)).by_name;
      ASSERT_NE(backing_number, 0u) << name;
      EXPECT_EQ(inode_numbers(on_drive(name)), (InodeNumbers{backing_number, backing_number, backing_number}))
          << name << " " << when;
    }
  };
  expect_backing_numbers("at first");
  // As root the kernel is made to forget the drive's names and inodes in place, as memory
  // pressure does; elsewhere only the new mount below forgets them.
  if (std::ofstream drop("/proc/sys/vm/drop_caches"); drop) {
    drop << "2\n";
    drop.close();
    expect_backing_numbers("after the kernel forgot them");
  }
  mounted = MountGuard();
  auto again = vdrive::mount_passthrough_drive(backing.path.string(), drive.path.string(), 0, 0);
  ASSERT_TRUE(again.has_value()) << again.error();
  mounted = MountGuard(std::move(*again), drive.path);
  expect_backing_numbers("on a new mount");

  const ino_t before = inode_numbers(in_backing("sub/made.txt")).by_name;
  ASSERT_EQ(::rename(on_drive("sub/made.txt").c_str(), on_drive("moved.txt").c_str()), 0);
  EXPECT_EQ(inode_numbers(on_drive("moved.txt")), (InodeNumbers{before, before, before}));
}

// A tmpfs mounted on a new folder of the backing folder for one test, and taken off again.
struct TmpfsInside {
  explicit TmpfsInside(std::filesystem::path at) : folder(std::move(at)) {
    std::filesystem::create_directory(folder);
    mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~TmpfsInside() {
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }
  TmpfsInside(const TmpfsInside&) = delete;
  TmpfsInside& operator=(const TmpfsInside&) = delete;
  std::filesystem::path folder;
  bool mounted = false;
};

bool opens(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Another file system numbers its files on its own (a tmpfs here; a btrfs subvolume alike), so
// shown through the drive two files could share one number: tar then stores one as a hard link
// to the other, find and du see loops. The drive does not enter it: its mount point is left out
// of listings and refused, and nothing beneath it is reached, by name or through a link.
TEST_F(PassthroughTest, AnotherFileSystemInsideTheBackingFolderIsNotEntered) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  write_file(in_backing("here.txt"), "on the backing folder's file system");
  const TmpfsInside other(in_backing("other"));
  if (!other.mounted) GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
  write_file(in_backing("other/there.txt"), "on a file system of its own");
  std::filesystem::create_symlink("other/there.txt", in_backing("link"));

  // Listed first: a listing's attributes would otherwise stand in for the lookups below.
  auto names = list_names(drive.path);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"here.txt", "link"}));
  for (const char* name : {"other", "other/there.txt", "link"}) {
    struct stat st {};
    errno = 0;
    EXPECT_EQ(::stat(on_drive(name).c_str(), &st), -1) << name;
    EXPECT_EQ(errno, EOPNOTSUPP) << name;
    EXPECT_FALSE(opens(on_drive(name), O_RDONLY)) << name;
  }
  EXPECT_FALSE(opens(on_drive("other/new.txt"), O_CREAT | O_WRONLY));
  EXPECT_FALSE(std::filesystem::exists(in_backing("other/new.txt")));
  const ino_t here = inode_numbers(in_backing("here.txt")).by_name;
  EXPECT_EQ(inode_numbers(on_drive("here.txt")), (InodeNumbers{here, here, here}));
}

// A file with several names shows how many, so tar, du and rsync -H take its names for one file
// rather than for different files that share a number.
TEST_F(PassthroughTest, FilesShowTheirBackingLinkCount) {
  write_file(in_backing("one.txt"), "x");
  ASSERT_EQ(::link(in_backing("one.txt").c_str(), in_backing("two.txt").c_str()), 0);
  write_file(in_backing("alone.txt"), "y");
  const struct {
    const char* name;
    nlink_t links;
  } cases[] = {{"one.txt", 2}, {"two.txt", 2}, {"alone.txt", 1}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(on_drive(c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_nlink, c.links) << c.name;
    const int fd = ::open(on_drive(c.name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << c.name;
    EXPECT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, c.links) << c.name << " open";
    ::close(fd);
  }
}

std::vector<std::string> read_on(DIR* listing, std::size_t count) {
  std::vector<std::string> names;
  while (names.size() < count) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") names.emplace_back(entry->d_name);
  }
  return names;
}

// A listing longer than one request of the kernel's comes out whole and once, goes on from
// where a seek puts it, and leaves each name's attributes as a stat of it gives them.
TEST_F(PassthroughTest, LongListingsComeOutWholeAndSeekable) {
  std::vector<std::string> expected;
  for (int i = 0; i < 1500; ++i) {
    expected.push_back(std::string(60, 'n') + std::to_string(i));
    write_file(in_backing(expected.back()), std::string(static_cast<std::size_t>(i % 7), 'x'));
  }
  std::sort(expected.begin(), expected.end());
  DIR* listing = ::opendir(drive.path.c_str());
  ASSERT_NE(listing, nullptr);
  auto names = read_on(listing, 700);
  const long middle = ::telldir(listing);
  const auto rest = read_on(listing, 5000);
  names.insert(names.end(), rest.begin(), rest.end());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  ::seekdir(listing, middle);
  EXPECT_EQ(read_on(listing, 5000), rest);
  ::rewinddir(listing);
  EXPECT_EQ(read_on(listing, 5000).size(), expected.size());
  ::closedir(listing);
  for (int i = 0; i < 1500; i += 149) {
    struct stat st {};
    const std::string name = std::string(60, 'n') + std::to_string(i);
    ASSERT_EQ(::stat(on_drive(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, i % 7) << name;
    EXPECT_EQ(st.st_uid, ::getuid());
  }
}

// Files show as the drive process's own, whoever owns them in the backing folder (as root the
// test gives the file another owner).
TEST_F(PassthroughTest, EntriesShowTheProcesssUserAndGroup) {
  write_file(in_backing("mine.txt"), "x");
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(in_backing("mine.txt").c_str(), 4321, 4321), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(on_drive("mine.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_gid, ::getgid());
  ASSERT_EQ(::stat(drive.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_gid, ::getgid());
}

mode_t mode_bits(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(PassthroughTest, PermissionBitsPassThroughBothWays) {
  write_file(in_backing("run.sh"), "#!/bin/sh\nexit 7\n");
  ASSERT_EQ(::chmod(in_backing("run.sh").c_str(), 0750), 0);
  EXPECT_EQ(mode_bits(on_drive("run.sh")), 0750u);
  const int status = std::system(on_drive("run.sh").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;

  ASSERT_EQ(::chmod(on_drive("run.sh").c_str(), 0604), 0);
  EXPECT_EQ(mode_bits(in_backing("run.sh")), 0604u);
  EXPECT_EQ(mode_bits(on_drive("run.sh")), 0604u);

  ASSERT_EQ(::mkdir(in_backing("private").c_str(), 0700), 0);
  EXPECT_EQ(mode_bits(on_drive("private")), 0700u);
  write_file(in_backing("fixed.txt"), "x");
  ASSERT_EQ(::chmod(in_backing("fixed.txt").c_str(), 0444), 0);
  EXPECT_EQ(mode_bits(on_drive("fixed.txt")), 0444u);
}

// Makes `path` from a child process under its own umask, as another program on the drive does;
// the drive serving it stays under this process's umask. Whether the child's call succeeded.
bool create_in_child(const std::filesystem::path& path, bool folder, mode_t mode, mode_t child_umask) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::umask(child_umask);
    const int made = folder ? ::mkdir(path.c_str(), mode) : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    ::_exit(made < 0 ? 1 : 0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The kernel takes the calling program's umask from the mode before the drive sees it; the
// drive's own umask (077 here, unlike every caller's) must not take away more.
TEST_F(PassthroughTest, NewItemsKeepTheModeTheirProgramAskedFor) {
  const struct {
    const char* name;
    bool folder;
    mode_t asked;
    mode_t caller_umask;
    mode_t wanted;
  } cases[] = {
      {"shared.txt", false, 0666, 002, 0664},
      {"shared", true, 0777, 002, 0775},
      {"open.txt", false, 0620, 0, 0620},
      {"usual.txt", false, 0666, 022, 0644},
      // A folder made in a set-group-ID folder keeps the bit it takes from there.
      {"team/inner", true, 0777, 002, 02775},
  };
  ASSERT_EQ(::mkdir(in_backing("team").c_str(), 0775), 0);
  ASSERT_EQ(::chmod(in_backing("team").c_str(), 02775), 0);
  const mode_t own_umask = ::umask(077);
  for (const auto& c : cases) {
    EXPECT_TRUE(create_in_child(on_drive(c.name), c.folder, c.asked, c.caller_umask)) << c.name;
    EXPECT_EQ(mode_bits(in_backing(c.name)), c.wanted) << c.name;
    EXPECT_EQ(mode_bits(on_drive(c.name)), c.wanted) << c.name;
  }
  ::umask(own_umask);
}

// `depth` folders of 200-byte names, one inside the other, below `top`, made where missing and
// reached one step at a time (the whole path may be longer than the kernel takes in one call);
// the innermost's descriptor, or -1.
int deep_folder(const std::filesystem::path& top, int depth) {
  const std::string name(200, 'd');
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = inner;
  }
  return fd;
}

// A path on the drive is as long as the kernel takes beneath the backing folder, wherever that
// lies: only a path of PATH_MAX bytes or more below it is too long (a program that goes that deep
// from a folder it opened), told apart from a name the drive refuses.
TEST_F(PassthroughTest, APathOverTheLengthLimitIsTooLong) {
  const struct {
    int depth;
    std::size_t name_bytes;
    bool fits;
  } cases[] = {
      {7, 5, true},     // 1,412 bytes beneath the backing folder
      {20, 5, true},    // 4,025
      {20, 100, false}, // 4,120
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " folders and " + std::to_string(c.name_bytes));
    const std::string name(c.name_bytes, 'n');
    const int backing_folder = deep_folder(backing.path, c.depth);
    const int drive_folder = deep_folder(drive.path, c.depth);
    ASSERT_GE(backing_folder, 0);
    ASSERT_GE(drive_folder, 0);
    errno = 0;
    const int made = ::openat(drive_folder, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (c.fits) {
      ASSERT_GE(made, 0) << std::strerror(errno);
      EXPECT_EQ(::write(made, "fits", 4), 4);
      ::close(made);
      char bytes[8] = {};
      const int written = ::openat(backing_folder, name.c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_EQ(::read(written, bytes, sizeof bytes), 4);
      EXPECT_EQ(std::string(bytes), "fits");
      ::close(written);
    } else {
      EXPECT_EQ(made, -1);
      EXPECT_EQ(errno, ENAMETOOLONG);
      if (made >= 0) ::close(made);
      EXPECT_NE(::faccessat(backing_folder, name.c_str(), F_OK, 0), 0);
    }
    ::close(backing_folder);
    ::close(drive_folder);
  }
}

TEST(PassthroughVolume, SizesGivenOrTakenFromTheBackingVolume) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder backing, drive;
  {
    auto host = vdrive::mount_passthrough_drive(backing.path.string(), drive.path.string(), 100, 70);
    ASSERT_TRUE(host.has_value()) << host.error();
    MountGuard guard(std::move(*host), drive.path);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(drive.path.c_str(), &st), 0);
    EXPECT_EQ(st.f_blocks * st.f_frsize, 100u);
    EXPECT_EQ(st.f_bfree * st.f_frsize, 70u);
  }
  auto host = vdrive::mount_passthrough_drive(backing.path.string(), drive.path.string(), 0, 0);
  ASSERT_TRUE(host.has_value()) << host.error();
  MountGuard guard(std::move(*host), drive.path);
  struct statvfs through {}, direct {};
  ASSERT_EQ(::statvfs(drive.path.c_str(), &through), 0);
  ASSERT_EQ(::statvfs(backing.path.c_str(), &direct), 0);
  EXPECT_EQ(through.f_blocks * through.f_frsize, direct.f_blocks * direct.f_frsize);
  // Free space is what this user may still write; the file system may keep more for root.
  const auto bytes = [](fsblkcnt_t blocks, unsigned long size) { return static_cast<double>(blocks * size); };
  const double available = bytes(direct.f_bavail, direct.f_frsize);
  EXPECT_NEAR(bytes(through.f_bavail, through.f_frsize), available, available * 0.001 + (1 << 20));
}

TEST(PassthroughMount, RefusesWithTheDriveTexts) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder scratch, drive;
  write_file(scratch.path / "file", "x");
  std::filesystem::create_symlink(scratch.path / "gone", scratch.path / "dangling");
  const struct {
    std::filesystem::path backing;
    std::string text;
  } cases[] = {
      {scratch.path / "missing", "The backup folder isn't available."},
      {scratch.path / "file", "backing path is not a folder"},
      {scratch.path / "dangling", "backing path is not a folder"},
  };
  for (const auto& c : cases) {
    auto host = vdrive::mount_passthrough_drive(c.backing.string(), drive.path.string(), 0, 0);
    ASSERT_FALSE(host.has_value()) << c.backing;
    EXPECT_EQ(host.error(), c.text);
  }
  auto first = vdrive::mount_passthrough_drive(scratch.path.string(), drive.path.string(), 0, 0);
  ASSERT_TRUE(first.has_value());
  MountGuard guard(std::move(*first), drive.path);
  auto second = vdrive::mount_passthrough_drive(scratch.path.string(), drive.path.string(), 0, 0);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Could not mount drive " + drive.path.string() + ".");
}

// Holds every read of one file of the drive (the pass-through's own callbacks, a gate in front
// of its reads) until the test lets it go; the gate lets go by itself after a long while, so a
// drive that waits for the held read before anything else fails the test instead of hanging.
struct HeldRead {
  std::mutex mutex;
  std::condition_variable changed;
  drivehost::FileContext file = nullptr;  // the open of the held file
  bool reached = false;
  bool let_go = false;
  bool let_go_by_itself = false;

  void wait_here() {
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return let_go; })) let_go = let_go_by_itself = true;
  }
  bool wait_reached() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return reached; });
  }
  // Whether the read was still held when the test got here.
  bool release() {
    const std::lock_guard lock(mutex);
    const bool was_held = !let_go;
    let_go = true;
    changed.notify_all();
    return was_held;
  }
};
HeldRead held;

drivehost::FileSystemInterface held_read_interface() {
  drivehost::FileSystemInterface table = vdrive::passthrough_interface();
  table.Open = [](drivehost::FileSystem* fs, std::u16string_view name, std::uint32_t options, std::uint32_t access,
                  drivehost::FileContext* context, drivehost::FileInfo* info) {
    const drivehost::NTSTATUS status = vdrive::passthrough_interface().Open(fs, name, options, access, context, info);
    if (drivehost::nt_success(status) && name == u"\\held.bin") {
      const std::lock_guard lock(held.mutex);
      held.file = *context;
    }
    return status;
  };
  table.ReadSource = [](drivehost::FileSystem* fs, drivehost::FileContext context, std::uint64_t offset,
                        std::uint32_t length, int* fd) {
    bool is_held = false;
    {
      const std::lock_guard lock(held.mutex);
      is_held = context == held.file;
    }
    if (is_held) held.wait_here();
    return vdrive::passthrough_interface().ReadSource(fs, context, offset, length, fd);
  };
  table.Read = [](drivehost::FileSystem* fs, drivehost::FileContext context, void* buffer, std::uint64_t offset,
                  std::uint32_t length, std::uint32_t* transferred) {
    bool is_held = false;
    {
      const std::lock_guard lock(held.mutex);
      is_held = context == held.file;
    }
    if (is_held) held.wait_here();
    return vdrive::passthrough_interface().Read(fs, context, buffer, offset, length, transferred);
  };
  return table;
}

// While one program's read of a file is under way in the backing folder, other programs' work on
// other files is answered: their opens, reads, writes, listings and renames wait for nothing.
TEST(PassthroughServing, OtherFilesAreServedWhileOneFilesReadIsUnderWay) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder backing, drive;
  write_file(backing.path / "held.bin", std::string(64 * 1024, 'h'));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(backing.path / name, name);
  auto prepared = vdrive::prepare_passthrough_drive(backing.path.string(), 0, 0);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  auto host = drivehost::mount_drive_host(prepared->params, held_read_interface(), std::move(prepared->context),
                                          drive.path.string());
  ASSERT_TRUE(host.has_value()) << host.error();
  MountGuard guard(std::move(*host), drive.path);

  std::string held_bytes;
  std::thread reader([&] { held_bytes = file_text(drive.path / "held.bin"); });
  ASSERT_TRUE(held.wait_reached());
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(file_text(drive.path / name), name);
  write_file(drive.path / "new.txt", "new");
  EXPECT_EQ(::rename((drive.path / "new.txt").c_str(), (drive.path / "renamed.txt").c_str()), 0);
  EXPECT_EQ(file_text(backing.path / "renamed.txt"), "new");
  EXPECT_TRUE(std::filesystem::exists(drive.path / "a.txt"));
  const bool served_while_held = held.release();
  reader.join();
  EXPECT_TRUE(served_while_held) << "the other files' requests waited for the held read";
  EXPECT_EQ(held_bytes, std::string(64 * 1024, 'h'));
}

// Drive letters live below $HOME; the test points HOME at a folder of its own.
struct HomeOverride {
  explicit HomeOverride(const std::filesystem::path& home) : old(std::getenv("HOME") ? std::getenv("HOME") : "") {
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeOverride() { ::setenv("HOME", old.c_str(), 1); }
  std::string old;
};

TEST(VdriveCommands, SecondMountOnALetterReplacesTheFirstAndLetterLinksAreRefused) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder home, first, second;
  HomeOverride override(home.path);
  write_file(first.path / "one.txt", "1");
  write_file(second.path / "two.txt", "2");
  VdriveState state;
  const auto letter_folder = *platform::drive_letter_folder('Q');
  MountGuard cleanup({}, letter_folder);

  ASSERT_TRUE(mount_vdrive(state, " q: ", first.path.string(), 100, 30).has_value());
  EXPECT_EQ(list_names(letter_folder), std::vector<std::string>{"one.txt"});
  ASSERT_TRUE(mount_vdrive(state, "Q", second.path.string(), std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(list_names(letter_folder), std::vector<std::string>{"two.txt"});
  ASSERT_TRUE(unmount_vdrive(state).has_value());
  ASSERT_TRUE(unmount_vdrive(state).has_value());
  EXPECT_FALSE(drivehost::is_mount_point(letter_folder));

  // A letter whose folder is a mapping's link is in use.
  ASSERT_TRUE(platform::map_drive_letter('R', first.path).has_value());
  const auto refused = mount_vdrive(state, "R", second.path.string(), std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Could not mount drive R:.");
  EXPECT_EQ(list_names(first.path), std::vector<std::string>{"one.txt"});
}

TEST(VdriveCommands, StaleMountOfADeadProcessIsClearedFirst) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder home, backing;
  HomeOverride override(home.path);
  const auto letter_folder = *platform::drive_letter_folder('S');
  MountGuard cleanup({}, letter_folder);
  // A child mounts the drive and dies without unmounting.
  const pid_t child = ::fork();
  if (child == 0) {
    auto host = vdrive::mount_passthrough_drive(backing.path.string(), "S", 0, 0);
    ::_exit(host ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat st {};
  EXPECT_EQ(::stat(letter_folder.c_str(), &st), -1);
  EXPECT_EQ(errno, ENOTCONN);

  VdriveState state;
  ASSERT_TRUE(mount_vdrive(state, "S", backing.path.string(), std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(::stat(letter_folder.c_str(), &st), 0);
  ASSERT_TRUE(unmount_vdrive(state).has_value());
}

// A letter's folder that stayed behind would keep the letter out of the free ones for good.
TEST(VdriveCommands, UnmountRemovesTheLetterFolderUnlessSomethingIsInIt) {
  LUMEN_SKIP_WITHOUT_FUSE();
  TempFolder home, backing;
  HomeOverride override(home.path);
  const auto letter_folder = *platform::drive_letter_folder('T');
  MountGuard cleanup({}, letter_folder);
  const auto offered = [] {
    const auto letters = free_drive_letters();
    return letters && std::find(letters->begin(), letters->end(), "T") != letters->end();
  };
  VdriveState state;

  ASSERT_TRUE(offered());
  ASSERT_TRUE(mount_vdrive(state, "T", backing.path.string(), std::nullopt, std::nullopt).has_value());
  EXPECT_FALSE(offered());
  ASSERT_TRUE(unmount_vdrive(state).has_value());
  EXPECT_FALSE(std::filesystem::exists(letter_folder));
  EXPECT_TRUE(offered());

  // Something of the user's under the mount is never removed with it.
  std::filesystem::create_directories(letter_folder);
  write_file(letter_folder / "mine.txt", "kept");
  ASSERT_TRUE(mount_vdrive(state, "T", backing.path.string(), std::nullopt, std::nullopt).has_value());
  ASSERT_TRUE(unmount_vdrive(state).has_value());
  EXPECT_EQ(file_text(letter_folder / "mine.txt"), "kept");
}

}  // namespace
}  // namespace lumen::testing
