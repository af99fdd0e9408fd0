/*
 * Tests the local file walker. scan_local_files lists LocalFile entries under a root folder, and
 * walk_dir appends one subfolder's files to an existing list. visit_local_files hands FoundFile
 * facts to a callback in the same order that the list holds them. Each test builds a tree under
 * its own temporary directory with write_file, then compares relative paths, open paths, sizes,
 * times and lossy flags. DeepTree builds and removes a chain of folders through descriptors, so
 * that no single call is given the full path.
 */
#include "core/walker.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/temp_dir.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Parent folders are made first so tests can name nested paths directly; the default content "x"
// gives every file size 1, which the depth-first test checks.
void write_file(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Keeps the walk's order, which the contiguity check needs; rel_path_set drops order and compares
// contents only.
std::vector<std::string> rel_paths(const std::vector<LocalFile>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.relPath);
  return paths;
}

std::set<std::string> rel_path_set(const std::vector<LocalFile>& files) {
  const auto paths = rel_paths(files);
  return {paths.begin(), paths.end()};
}

// Depth first means: the files below any folder form one unbroken run of the list.
void expect_each_folder_contiguous(const std::vector<std::string>& paths) {
  // Maps each folder prefix to the list indices of the files below it, in increasing order, so
  // front() and back() are the lowest and highest.
  std::map<std::string, std::vector<std::size_t>> positions;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Each '/' ends one folder prefix: "sub/deep/c" at index 2 adds 2 under "sub" and under
    // "sub/deep".
    for (auto cut = paths[i].find('/'); cut != std::string::npos; cut = paths[i].find('/', cut + 1)) {
      positions[paths[i].substr(0, cut)].push_back(i);
    }
  }
  for (const auto& [folder, at] : positions) {
    // A run is unbroken when its span equals its count: "sub" at indices 1,2,3,4 gives 4-1+1 = 4.
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << "files of " << folder << " are interleaved";
  }
}

class WalkerTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  // The root starts out missing, so a test can check a missing root before writing anything.
  fs::path root() const { return tmp.path() / "root"; }
};

TEST_F(WalkerTest, RootThatIsMissingOrAFileGivesNothing) {
  EXPECT_TRUE(scan_local_files(root()).empty());
  // Makes the root itself a regular file holding "x".
  write_file(root());
  EXPECT_TRUE(scan_local_files(root()).empty());
  EXPECT_TRUE(scan_local_files("").empty());
}

TEST_F(WalkerTest, WalksDepthFirstWithPathsBuiltFromTheRootAsGiven) {
  // Files and folders are mixed at several depths, so any interleaving of a folder's files shows
  // up in the contiguity check.
  for (const char* p : {"a", "sub/b", "sub/deep/c", "sub/deep/d", "sub/e", "f", "g/h", "g/i/j", "k"}) {
    write_file(root() / p);
  }
  const auto files = scan_local_files(root());
  const auto paths = rel_paths(files);
  EXPECT_EQ(rel_path_set(files), (std::set<std::string>{"a", "sub/b", "sub/deep/c", "sub/deep/d", "sub/e", "f",
                                                         "g/h", "g/i/j", "k"}));
  expect_each_folder_contiguous(paths);
  for (const auto& file : files) {
    EXPECT_EQ(file.absPath, root().string() + "/" + file.relPath);
    EXPECT_EQ(file.size, 1U);
  }
  // A root given with a trailing slash must still yield single-slash absolute paths.
  const auto with_slash = scan_local_files(root().string() + "/");
  ASSERT_FALSE(with_slash.empty());
  EXPECT_EQ(with_slash[0].absPath, root().string() + "/" + with_slash[0].relPath);
}

TEST_F(WalkerTest, SkipsTheReservedFolderNamesAtAnyDepthInAnyCase) {
  // Reserved names in mixed case are skipped at any depth; near misses such as node_modules2,
  // .git2 and "system volume info" must still be listed.
  for (const char* p : {".Git/x", "NODE_MODULES/x", "System Volume Information/x", "$Recycle.Bin/x", ".CACHE/x",
                        "a/b/.git/x", "a/b/node_modules/x", "a/.cache/deep/x", "a/keep", "node_modules2/x",
                        "a/b/.git2/x", "system volume info/x"}) {
    write_file(root() / p);
  }
  // Names are skipped only for folders: a regular file called .git stays.
  write_file(root() / "a" / ".git");  // a file of that name is listed
  EXPECT_EQ(rel_path_set(scan_local_files(root())),
            (std::set<std::string>{"a/keep", "a/.git", "node_modules2/x", "a/b/.git2/x", "system volume info/x"}));
}

TEST_F(WalkerTest, ListsOnlyRegularFilesAndFollowsNoLink) {
  write_file(root() / "real.txt");
  write_file(tmp.path() / "outside" / "secret.txt");
  // Links to a folder or a file, a dangling link, a FIFO and a socket are each left out; only
  // real.txt may appear.
  fs::create_directory_symlink(tmp.path() / "outside", root() / "link-to-folder");
  fs::create_symlink(tmp.path() / "outside" / "secret.txt", root() / "link-to-file");
  fs::create_symlink(root() / "missing", root() / "dangling");
  ASSERT_EQ(mkfifo((root() / "fifo").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (root() / "sock").string();
  // sun_path has a fixed size, and the path must fit with its terminating zero byte, which the
  // memcpy below copies.
  ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // bind creates the socket's file on disk, and that file stays after close.
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  close(sock);
  EXPECT_EQ(rel_paths(scan_local_files(root())), (std::vector<std::string>{"real.txt"}));
}

TEST_F(WalkerTest, RootThatIsALinkToAFolderIsWalked) {
  write_file(tmp.path() / "target" / "in.txt");
  // The root itself is a link; absolute paths keep the root as given, not the link's target.
  fs::create_directory_symlink(tmp.path() / "target", root());
  const auto files = scan_local_files(root());
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].absPath, root().string() + "/in.txt");
}

// The nanoseconds tell apart two edits within one second that keep the size.
TEST_F(WalkerTest, ReportsSizeWholeSecondsAndTheirNanosecondsWithPre1970AsZero) {
  // One timestamp set on disk, with the seconds and nanoseconds the walker must report for it.
  struct Case {
    const char* name;
    timespec set;
    std::uint64_t mtime;
    std::uint32_t mtime_ns;
  };
  // "old" is one day before 1970 with 500 ns and must read as 0 seconds and 0 ns; the nanoseconds
  // are dropped too.
  const Case cases[] = {
      {"old", {-86'400, 500}, 0, 0},
      {"new", {1'700'000'000, 999'999'999}, 1'700'000'000, 999'999'999},
      {"same second", {1'700'000'000, 123'456'789}, 1'700'000'000, 123'456'789},
      {"whole second", {1'700'000'001, 0}, 1'700'000'001, 0},
  };
  for (const auto& c : cases) {
    write_file(root() / c.name);
    // times[0] is the access time and times[1] the modification time; flag 0 follows links.
    const timespec times[2] = {{0, 0}, c.set};
    ASSERT_EQ(utimensat(AT_FDCWD, (root() / c.name).c_str(), times, 0), 0);
  }
  const int big = open((root() / "big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(big, 0);
  // 5'368'709'120 bytes is 5 GiB, above the 32-bit range, so a truncated size would show.
  ASSERT_EQ(ftruncate(big, 5'368'709'120), 0);  // sparse: takes no disk space
  close(big);
  std::map<std::string, LocalFile> by_name;
  for (const auto& file : scan_local_files(root())) by_name[file.relPath] = file;
  for (const auto& c : cases) {
    EXPECT_EQ(by_name.at(c.name).mtime, c.mtime) << c.name;
    EXPECT_EQ(by_name.at(c.name).mtimeNs, c.mtime_ns) << c.name;
  }
  EXPECT_EQ(by_name.at("big").size, 5'368'709'120U);
}

TEST_F(WalkerTest, NamesThatAreNotUtf8BecomeLossyAndBackslashesStay) {
  // \xFF is invalid and \xC3 before '.' is a cut-off sequence; each becomes one U+FFFD, whose
  // UTF-8 bytes are EF BF BD.
  write_file(root() / "bad\xFF\xC3.txt");
  // Only '/' separates names on Linux, so backslashes are ordinary bytes and appear unchanged in
  // relPath.
  write_file(root() / "dir\\name" / "a\\b");
  std::set<std::string> abs_paths;
  for (const auto& file : scan_local_files(root())) abs_paths.insert(file.absPath);
  EXPECT_EQ(rel_path_set(scan_local_files(root())),
            (std::set<std::string>{"bad\xEF\xBF\xBD\xEF\xBF\xBD.txt", "dir\\name/a\\b"}));
  EXPECT_TRUE(abs_paths.contains(root().string() + "/bad\xEF\xBF\xBD\xEF\xBF\xBD.txt"));
}

// A lossy relPath names another file, or none: the listing says so for every file it touches,
// including those whose own name is fine but whose folder's is not.
TEST_F(WalkerTest, LossyNameMarksEachFileWhoseRelPathIsNotTheBytesOnDisk) {
  for (const char* p : {"bad\xFF.txt", "d\xFE/plain.txt", "d\xFE/e/deep.txt", "ok/plain.txt", "caf\xC3\xA9.txt",
                        "\xEF\xBF\xBD.txt"}) {
    write_file(root() / p);
  }
  std::map<std::string, bool> lossy;
  for (const auto& file : scan_local_files(root())) {
    // openPath minus the root and its slash gives the relative bytes on disk, a key that stays
    // distinct even where relPaths are lossy.
    lossy[file.openPath.substr(root().string().size() + 1)] = file.lossyName;
  }
  // The last name already is the valid UTF-8 of U+FFFD, so it is not lossy, although it looks like
  // lossy output.
  EXPECT_EQ(lossy, (std::map<std::string, bool>{{"bad\xFF.txt", true},
                                                {"d\xFE/plain.txt", true},
                                                {"d\xFE/e/deep.txt", true},
                                                {"ok/plain.txt", false},
                                                {"caf\xC3\xA9.txt", false},
                                                {"\xEF\xBF\xBD.txt", false}}));

  std::vector<LocalFile> below;
  // walk_dir on a folder below a badly named one still marks the file, because its relPath starts
  // from the root.
  walk_dir(root(), root() / "d\xFE" / "e", below);
  ASSERT_EQ(below.size(), 1U);
  EXPECT_TRUE(below[0].lossyName);
}

TEST_F(WalkerTest, OpenPathKeepsTheRealBytesOfEveryName) {
  write_file(root() / "d\xFE" / "bad\xFF.txt", "bytes");
  write_file(root() / "plain.txt", "plain");
  std::set<std::string> open_paths;
  for (const auto& file : scan_local_files(root())) open_paths.insert(file.openPath);
  EXPECT_EQ(open_paths, (std::set<std::string>{root().string() + "/d\xFE/bad\xFF.txt", root().string() + "/plain.txt"}));
}

// The visit hands over each listed file's facts in the same order, and its relative real bytes
// open the same file.
TEST_F(WalkerTest, VisitingFindsWhatTheListHolds) {
  // Each file holds its own path, so sizes differ between files and the size comparison means
  // something.
  for (const char* p : {"d\xFE/bad\xFF.txt", "d\xFE/e/deep.txt", "ok/plain.txt", "caf\xC3\xA9.txt", "top.txt"}) {
    write_file(root() / p, p);
  }
  std::vector<std::tuple<std::string, std::string, std::uint64_t, std::uint64_t, bool>> visited;
  visit_local_files(root(), [&](const FoundFile& file) {
    visited.emplace_back(std::string(file.rel_prefix) + std::string(file.name),
                         open_path_of(root(), std::string(file.raw_rel_prefix) + std::string(file.raw_name)),
                         file.size, file.mtime, file.lossyName);
  });
  std::vector<std::tuple<std::string, std::string, std::uint64_t, std::uint64_t, bool>> listed;
  for (const auto& file : scan_local_files(root())) {
    listed.emplace_back(file.relPath, file.openPath, file.size, file.mtime, file.lossyName);
  }
  EXPECT_EQ(visited, listed);
  EXPECT_EQ(visited.size(), 5u);

  bool called = false;
  // A root that is a file or is missing makes no call, just as scan_local_files gives an empty
  // list.
  visit_local_files(root() / "top.txt", [&](const FoundFile&) { called = true; });
  visit_local_files(root() / "missing", [&](const FoundFile&) { called = true; });
  EXPECT_FALSE(called);
}

// Made and removed through descriptors: the full path is far longer than PATH_MAX.
class DeepTree {
 public:
  // Each level is made and opened relative to its parent's descriptor, and the loop stops as soon
  // as an open fails.
  DeepTree(const fs::path& top, int depth) : top_(top), depth_(depth) {
    fs::create_directories(top);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      mkdirat(fd, "d", 0700);
      const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    if (fd >= 0) {
      close(openat(fd, "leaf", O_CREAT | O_WRONLY, 0600));
      close(fd);
    }
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;
  // Goes down by descriptor again, removes the leaf, then climbs through ".." and removes each "d"
  // from its parent, deepest first, since only empty folders can be removed.
  ~DeepTree() {
    int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth_ && fd >= 0; ++i) {
      const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    if (fd < 0) return;
    unlinkat(fd, "leaf", 0);
    for (int i = 0; i < depth_; ++i) {
      const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = up;
      unlinkat(fd, "d", AT_REMOVEDIR);
    }
    close(fd);
  }

 private:
  fs::path top_;
  int depth_;
};

TEST_F(WalkerTest, WalksATreeThreeThousandFoldersDeep) {
  constexpr int kDepth = 3000;
  // The tree is declared first, so its destructor runs at the end of the test.
  const DeepTree tree(root(), kDepth);
  write_file(root() / "top.txt");
  const auto files = scan_local_files(root());
  std::string deep_rel;
  // 3000 "d/" segments plus "leaf" give a relative path of 6004 bytes.
  for (int i = 0; i < kDepth; ++i) deep_rel += "d/";
  deep_rel += "leaf";
  EXPECT_EQ(rel_path_set(files), (std::set<std::string>{"top.txt", deep_rel}));
}

TEST_F(WalkerTest, WalkDirAppendsAFolderWithPathsRelativeToTheRoot) {
  write_file(root() / "sub" / "x");
  // The list starts with one entry; walk_dir must append after it, with relPath counted from the
  // root and not from the subfolder.
  std::vector<LocalFile> files{{"kept", "kept", 0, 0}};
  walk_dir(root(), root() / "sub", files);
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[1].relPath, "sub/x");
  EXPECT_EQ(files[1].absPath, (root() / "sub" / "x").string());
}

}  // namespace
}  // namespace lumen
