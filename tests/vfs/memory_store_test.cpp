/*
 * Tests the in-memory remote store that make_selftest_store builds. Each change writes one line to
 * a shared operation log and keeps its bytes, so a later fetch returns them. The store starts with
 * a fixed tree: the root, a docs folder (d1), hello.txt (f1) and docs\note.txt (f2). New ids take
 * numbers from one counter that folders and uploads share, so they come out as dir1 and then new2.
 * The fixture writes local files into a temp folder and reads back fetched bytes, checking them
 * against the length each fetch reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/host_env.hpp"
#include "src/vfs/memory_remote_store.hpp"

namespace lumen {
namespace {

class MemoryStore : public ::testing::Test {
 protected:
  // Returns a copy of the log taken under its lock, so the test compares a snapshot.
  std::vector<std::string> lines() { return **log->lock(); }
  // What a fetch wrote, when it told the length it wrote; "<failed>" when it failed.
  std::string fetched(const std::string& id) {
    const auto dest = dir.path() / ("fetched-" + id);
    // Only the id matters to the fetch here; the size and folder flag are left as 0 and false.
    const auto told = store->fetch_to(CloudFsNode{id, 0, 0, false}, dest);
    if (!told) return "<failed>";
    std::string bytes = testing::read_file(dest);
    EXPECT_EQ(told->size, bytes.size()) << id;
    return bytes;
  }
  std::filesystem::path local(const std::string& bytes) {
    // A fresh numbered name on each call, so local files in one test never overwrite each other.
    const auto path = dir.path() / ("local" + std::to_string(++locals));
    testing::write_file(path, bytes);
    return path;
  }

  OperationLog log = std::make_shared<Locked<std::vector<std::string>>>();
  std::unique_ptr<MemoryRemoteStore> store = make_selftest_store(log);
  testing::TempDir dir;
  int locals = 0;
};

TEST_F(MemoryStore, EachChangeLogsItsLineAndKeepsItsBytes) {
  EXPECT_EQ(store->create_folder("x").value(), "dir1");
  EXPECT_EQ(store->upload_new("x\\a.txt", local("8 bytes!")).value().id, "new2");
  EXPECT_TRUE(store->replace_content("f1", "whatever.bin", local("EDITED!")));
  EXPECT_TRUE(store->delete_remote("f2", false));
  EXPECT_TRUE(store->rename_remote("d1", "Docs2", true));
  EXPECT_TRUE(store->move_remote("f2", "", false));
  EXPECT_TRUE(store->move_remote("d1", "x\\y", true));
  // Paths keep their backslash separators, an empty move target shows as [], and uploads and
  // replacements log the size of the local file they read.
  EXPECT_EQ(lines(), (std::vector<std::string>{"mkdir x -> dir1", "upload x\\a.txt (8 bytes) -> new2", "replace f1 (7 bytes)",
                                               "delete f2 dir=false", "rename d1 -> Docs2 dir=true",
                                               "move f2 -> [] dir=false", "move d1 -> [x\\y] dir=true"}));
  EXPECT_EQ(fetched("new2"), "8 bytes!");
  EXPECT_EQ(fetched("f1"), "EDITED!");
  // Deleting f2 and then moving it did not drop its bytes; the fetch still returns the original
  // content.
  EXPECT_EQ(fetched("f2"), "note bytes");
  EXPECT_EQ(fetched("unknown"), "<failed>");
}

TEST_F(MemoryStore, AnUnreadableLocalFileChangesNothing) {
  // A missing local file fails both calls before anything is logged, and no id number is used up,
  // since the next folder still gets dir1.
  EXPECT_FALSE(store->upload_new("a.txt", dir.path() / "missing"));
  EXPECT_FALSE(store->replace_content("f1", "hello.txt", dir.path() / "missing"));
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(store->create_folder("x").value(), "dir1");
  EXPECT_EQ(fetched("f1"), "hello, world!");
}

TEST_F(MemoryStore, ListsItsFixedDriveWhateverItHolds) {
  ASSERT_TRUE(store->upload_new("more.txt", local("x")));
  const Listing listing = store->load_tree();
  EXPECT_FALSE(listing.failure);
  std::vector<std::string> keys;
  for (const auto& [key, node] : listing.tree.nodes) keys.push_back(key + "=" + node.id);
  std::sort(keys.begin(), keys.end());
  // Keys are backslash-joined paths and the root has an empty key and id; more.txt, uploaded just
  // before, is absent, so the listing stays the fixed tree.
  EXPECT_EQ(keys, (std::vector<std::string>{"=", "docs=d1", "docs\\note.txt=f2", "hello.txt=f1"}));
}

}  // namespace
}  // namespace lumen
