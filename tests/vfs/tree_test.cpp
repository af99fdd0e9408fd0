/*
 * Tests the cloud drive's in-memory tree and the steps feeding it. Feed changes are folded to each
 * id's last entry, turned into path rows by walking parents, filtered for names no folder entry
 * can hold, and built into a node table keyed by backslash path plus per-folder ordered child
 * lists. Also covered are ChildList on its own, the file info each node reports, conversion of
 * file-system names to paths, and mapping paths written in another case onto the tree's own
 * spelling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/vfs/feed_rows.hpp"
#include "src/vfs/earlier_names.hpp"
#include "src/vfs/file_info.hpp"
#include "src/vfs/tree.hpp"

namespace lumen {
namespace {

// Field order as these tests use it is id, size, mtime, is_dir, so both helpers leave mtime at
// zero.
CloudFsNode file(std::string id, std::uint64_t size = 0) { return CloudFsNode{std::move(id), size, 0, false}; }
CloudFsNode folder(std::string id) { return CloudFsNode{std::move(id), 0, 0, true}; }

// Names come in the child list's own order, which the tests compare directly; a folder with no
// child list gives an empty vector.
std::vector<std::string> names_in(const CloudFsTree& tree, const std::string& key) {
  std::vector<std::string> names;
  const auto list = tree.children.find(key);
  if (list == tree.children.end()) return names;
  for (const auto& [name, child] : list->second) names.push_back(name);
  return names;
}

// Sorted so the tests compare keys without depending on the node table's iteration order.
std::vector<std::string> keys_of(const CloudFsTree& tree) {
  std::vector<std::string> keys;
  for (const auto& [key, node] : tree.nodes) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// A name in another case is another item, as the cloud keeps it.
TEST(CloudFsTree, LaterRowOfTheSamePathReplacesNodeAndMovesItsEntryToTheEnd) {
  // "Docs/a.txt" normalizes to the key of the a1 row, so a2 with size 5 replaces it. Its entry
  // leaves its old place before b.txt and goes last, while "A.TXT" stays a separate item.
  const CloudFsTree tree = build_node_tables({{"Docs", folder("d")},
                                              {"Docs\\a.txt", file("a1", 1)},
                                              {"Docs\\b.txt", file("b", 2)},
                                              {"Docs\\A.TXT", file("a3", 3)},
                                              {"Docs/a.txt", file("a2", 5)}});
  EXPECT_EQ(tree.nodes.at("Docs\\a.txt").id, "a2");
  EXPECT_EQ(tree.nodes.at("Docs\\a.txt").size, 5u);
  EXPECT_EQ(tree.nodes.at("Docs\\A.TXT").id, "a3");
  EXPECT_FALSE(tree.nodes.contains("docs\\a.txt"));
  EXPECT_EQ(names_in(tree, "Docs"), (std::vector<std::string>{"b.txt", "A.TXT", "a.txt"}));
}

TEST(CloudFsTree, PathsOfOnlySeparatorsLeaveTheTreeAsItWas) {
  // Each of these strips to the empty root key, and inserting there must neither replace the root
  // folder with a file nor list it as its own child.
  for (const std::string path : {"", "\\", "\\\\\\", "/", "\\/"}) {
    CloudFsTree tree = build_node_tables({});
    insert_node(tree, path, file("x", 1));
    EXPECT_EQ(keys_of(tree), std::vector<std::string>{""}) << path;
    EXPECT_TRUE(tree.nodes.at("").is_dir) << path;
    EXPECT_TRUE(names_in(tree, "").empty()) << path;
  }
}

TEST(CloudFsTree, SlashesAtTheEndsAreStrippedLikeBackslashes) {
  CloudFsTree tree = build_node_tables({{"docs", folder("d")}});
  // Both ends lose their slashes and the inner slash becomes a backslash, giving the key
  // "docs\\a.txt".
  insert_node(tree, "/docs/a.txt/", file("a", 1));
  EXPECT_EQ(tree.nodes.at("docs\\a.txt").id, "a");
  EXPECT_EQ(names_in(tree, "docs"), std::vector<std::string>{"a.txt"});
}

TEST(CloudFsTree, ReinsertedFolderKeepsItsChildren) {
  CloudFsTree tree = build_node_tables({{"docs", folder("d1")}, {"docs\\a.txt", file("a")}});
  // The node takes the new id, but the folder's child list survives and the root still lists docs
  // once.
  insert_node(tree, "docs", folder("d2"));
  EXPECT_EQ(tree.nodes.at("docs").id, "d2");
  EXPECT_EQ(names_in(tree, "docs"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(names_in(tree, ""), std::vector<std::string>{"docs"});
}

TEST(CloudFsTree, RemoveSubtreeTakesTheItemAndWhatIsBelowItOnly) {
  // "docs2", "docs!" and "docsx.txt" share the removed folder's letters but not its "Docs\\"
  // prefix. The other-case "docs" and its child are a different item. All of them must stay.
  CloudFsTree tree = build_node_tables({{"Docs", folder("d")},
                                        {"Docs\\a.txt", file("a")},
                                        {"Docs\\sub", folder("s")},
                                        {"Docs\\sub\\b.txt", file("b")},
                                        {"docs2", folder("d2")},
                                        {"docs!", file("bang")},
                                        {"docsx.txt", file("x")},
                                        {"docs", folder("other case")},
                                        {"docs\\c.txt", file("c")}});
  remove_subtree(tree, "Docs");
  EXPECT_EQ(keys_of(tree), (std::vector<std::string>{"", "docs", "docs!", "docs2", "docs\\c.txt", "docsx.txt"}));
  // The root list drops only the Docs entry; the remaining entries keep their order.
  EXPECT_EQ(names_in(tree, ""), (std::vector<std::string>{"docs2", "docs!", "docsx.txt", "docs"}));
  EXPECT_FALSE(tree.children.contains("Docs"));
  EXPECT_FALSE(tree.children.contains("Docs\\sub"));
}

TEST(CloudFsTree, UpdateNodeChangesNodeAndEntryButNotTheTime) {
  CloudFsTree tree = build_node_tables({{"Docs", folder("d")}, {"Docs\\A.txt", CloudFsNode{"", 0, 77, false}}});
  // The second call spells the path in another case, so it matches nothing and must not add a
  // node: the count stays at 3 (root, Docs, A.txt).
  update_node(tree, "Docs\\A.txt", "f9", 12);
  update_node(tree, "docs\\a.txt", "zz", 1);
  EXPECT_EQ(tree.nodes.at("Docs\\A.txt").id, "f9");
  EXPECT_EQ(tree.nodes.at("Docs\\A.txt").mtime, 77u);
  const auto& [name, entry] = *tree.children.at("Docs").begin();
  EXPECT_EQ(name, "A.txt");
  EXPECT_EQ(entry.id, "f9");
  EXPECT_EQ(entry.size, 12u);
  EXPECT_EQ(entry.mtime, 77u);
  EXPECT_EQ(tree.nodes.size(), 3u);
}

// A listing large enough that its tables are filled in one sweep, with rows repeating paths,
// must give what inserting its rows one by one gives; removing the big folder
// then squeezes the node table, and every other node must still be found.
TEST(CloudFsTree, LargeListingBuildsAsItsRowsInsertedOneByOne) {
  // 2 folders, then 30,000 rows under Big over 20,000 distinct names, plus a row under Other for
  // each i divisible by 10, which is 3,000 distinct files.
  std::vector<TreeEntry> rows{{"Big", folder("big")}, {"Other", folder("other")}};
  for (int i = 0; i < 30000; ++i) {
    const int n = i % 20000;  // the last 10,000 rows repeat keys of the first
    const std::string name = "F" + std::to_string(n) + ".txt";
    rows.push_back({"Big\\" + name, file("b" + std::to_string(i), static_cast<std::uint64_t>(i))});
    if (i % 10 == 0) rows.push_back({"Other/o" + std::to_string(i), file("o" + std::to_string(i))});
  }
  CloudFsTree built = build_node_tables(rows);
  CloudFsTree one_by_one = build_node_tables({});
  for (const TreeEntry& row : rows) insert_node(one_by_one, row.path, row.node);

  const auto ids_by_key = [](const CloudFsTree& tree) {
    std::vector<std::pair<std::string, std::string>> ids;
    for (const auto& [key, node] : tree.nodes) ids.emplace_back(key, node.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(built.nodes.size(), 1u + 2u + 20000u + 3000u);
  EXPECT_EQ(ids_by_key(built), ids_by_key(one_by_one));
  for (const std::string folder_key : {"", "Big", "Other"}) {
    EXPECT_EQ(names_in(built, folder_key), names_in(one_by_one, folder_key)) << folder_key;
  }
  // F5 is written at i = 5 and again at i = 20005, and the later row wins.
  EXPECT_EQ(built.nodes.at("Big\\F5.txt").id, "b20005");
  // Names F0 to F9999 were rewritten by i = 20000 to 29999 and moved to the end, so F10000,
  // written once at i = 10000, now leads the list.
  EXPECT_EQ(names_in(built, "Big").front(), "F10000.txt");

  remove_subtree(built, "Big");
  // Root, Other and its 3,000 files remain.
  EXPECT_EQ(built.nodes.size(), 1u + 1u + 3000u);
  EXPECT_FALSE(built.nodes.contains("Big\\F5.txt"));
  for (int i = 0; i < 30000; i += 10) EXPECT_EQ(built.nodes.at("Other\\o" + std::to_string(i)).id, "o" + std::to_string(i));
  EXPECT_EQ(names_in(built, ""), std::vector<std::string>{"Other"});
}

// Puts, replacements and removals enough to squeeze the holes out many times, checked against
// a plain list after every step: order of appending, one entry per key, found by key.
TEST(ChildList, KeepsOrderAndFindsEveryEntryThroughReplacementsAndRemovals) {
  ChildList list;
  // Each step first drops the key from the model and, on a put, appends it. This mirrors a put of
  // an existing key moving it to the end.
  std::vector<std::pair<std::string, std::string>> model;  // (key, id) in order
  std::mt19937 random(7);
  for (int step = 0; step < 4000; ++step) {
    // Only 60 keys, so replacements and erasures of present keys happen often.
    const std::string key = "n" + std::to_string(random() % 60);
    const auto in_model = std::find_if(model.begin(), model.end(), [&](const auto& entry) { return entry.first == key; });
    if (in_model != model.end()) model.erase(in_model);
    if (random() % 3 == 0) {
      list.erase(key);
    } else {
      const std::string id = std::to_string(step);
      list.put(key, CloudFsChild{id, 0, 0, false});
      model.emplace_back(key, id);
    }
    ASSERT_EQ(list.size(), model.size()) << "step " << step;
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& [name, child] : list) listed.emplace_back(name, child.id);
    ASSERT_EQ(listed, model) << "step " << step;
    for (const auto& [each_key, id] : model) {
      const CloudFsChild* found = list.find(each_key);
      ASSERT_TRUE(found != nullptr && found->id == id) << each_key << " at step " << step;
    }
    // After this step the key is present only if it was just put, which leaves it last in the
    // model; after an erase it must be gone.
    ASSERT_EQ(list.find(key) != nullptr, !model.empty() && model.back().first == key) << "step " << step;
  }
}

TEST(PathFromParents, WalksListedFoldersAndStopsAtCyclesAndStrangers) {
  // Each id maps to its name and parent id. C has no parent, X and Y point at each other, and F is
  // its own parent.
  const FolderMap folders{{"A", {"a", "B"}}, {"B", {"b", "C"}}, {"C", {"c", std::nullopt}},
                          {"X", {"x", "Y"}}, {"Y", {"y", "X"}}, {"F", {"F", "F"}}};
  struct Case {
    std::optional<std::string> parent;
    std::string want;
  };
  // No parent, or a parent not in the map, gives the bare name. A climbs to C and stops at its
  // missing parent. X reaches Y, then meets X again and stops. F is added once before the walk
  // sees F repeat.
  for (const auto& [parent, want] : std::vector<Case>{{std::nullopt, "n"},
                                                      {"root-id", "n"},
                                                      {"A", "c\\b\\a\\n"},
                                                      {"X", "y\\x\\n"},
                                                      {"F", "F\\n"}}) {
    EXPECT_EQ(path_from_parents(folders, parent, "n"), want) << parent.value_or("(none)");
  }
}

TEST(TreeEntryFromChange, MakesFoldersOnlyOfTypeFolder) {
  const FolderMap none;
  const auto dir = tree_entry_from_change(DriveChange{"folder", "upsert", "d", std::nullopt, "D", std::nullopt}, none);
  // The type is compared exactly, so "Folder" makes a file. It keeps the feed's size 5, and
  // without a time its mtime is 0.
  const auto other = tree_entry_from_change(DriveChange{"Folder", "upsert", "f", std::nullopt, "F", 5}, none);
  ASSERT_TRUE(dir && other);
  EXPECT_TRUE(dir->node.is_dir);
  EXPECT_EQ(dir->node.size, 0u);
  EXPECT_FALSE(other->node.is_dir);
  EXPECT_EQ(other->node.size, 5u);
  EXPECT_EQ(other->node.mtime, 0u);
}

TEST(ListingRows, NamesHoldingSeparatorsStayOutInsteadOfReplacingOtherItems) {
  // The root-level "docs\\a.txt" would land on the key of d's child a and replace it. The "x/y"
  // folder would make a path of two levels. Both rows are dropped, and b.txt below "x/y" goes with
  // them.
  std::vector<DriveChange> feed{{"folder", "upsert", "d", std::nullopt, "docs", std::nullopt},
                                {"file", "upsert", "a", "d", "a.txt", 1},
                                {"file", "upsert", "evil", std::nullopt, "docs\\a.txt", 666},
                                {"folder", "upsert", "s", std::nullopt, "x/y", std::nullopt},
                                {"file", "upsert", "below", "s", "b.txt", 2}};
  const CloudFsTree tree = build_node_tables(listing_rows(std::move(feed)));
  EXPECT_EQ(tree.nodes.at("docs\\a.txt").id, "a");
  EXPECT_EQ(keys_of(tree), (std::vector<std::string>{"", "docs", "docs\\a.txt"}));
}

// A hostile or broken feed cannot fail a folder's listing, turn a folder into a file or send a
// terminal's commands to programs that print names.
TEST(ListingRows, NamesNoFolderEntryCanHoldStayOutWithWhatIsBelowThem) {
  std::vector<DriveChange> feed{{"folder", "upsert", "d", std::nullopt, "docs", std::nullopt},
                                {"file", "upsert", "a", "d", "a.txt", 1},
                                {"file", "upsert", "empty", "d", "", 2},
                                {"file", "upsert", "long", "d", std::string(256, 'x'), 3},
                                {"file", "upsert", "longest", "d", std::string(255, 'x'), 4},
                                {"folder", "upsert", "e", "d", "", std::nullopt},
                                {"file", "upsert", "below", "e", "b.txt", 5},
                                {"file", "upsert", "dots", "d", "..", 6},
                                {"file", "upsert", "escape", "d", "ctl\x01\x1b[31mred", 7},
                                {"file", "upsert", "delete-char", "d", "x\x7f", 8},
                                {"folder", "upsert", "t", "d", "tab\there", std::nullopt},
                                {"file", "upsert", "below-tab", "t", "c.txt", 9}};
  const CloudFsTree tree = build_node_tables(listing_rows(std::move(feed)));
  EXPECT_TRUE(tree.nodes.at("docs").is_dir);
  // The empty name, the 256-byte name, "..", and names with control characters, DEL or a tab are
  // dropped, and so are the children of dropped folders. Only a.txt and the 255-byte name remain,
  // giving 4 nodes with root and docs.
  EXPECT_EQ(names_in(tree, "docs"), (std::vector<std::string>{"a.txt", std::string(255, 'x')}));
  EXPECT_EQ(tree.nodes.size(), 4u);
}

// A folder chain far deeper than any drive, each folder holding one file; the chain hangs from
// the root or from a folder of its own parent, whose rows take the walk up.
std::vector<DriveChange> folder_chain(std::size_t depth, const std::string& name, bool below_a_cycle) {
  std::vector<DriveChange> feed;
  // A folder that is its own parent, so the walk up from the chain stops at it and every path
  // starts with "top\\".
  if (below_a_cycle) feed.push_back({"folder", "upsert", "top", "top", "top", std::nullopt});
  std::optional<std::string> parent;
  if (below_a_cycle) parent = "top";
  for (std::size_t i = 0; i < depth; ++i) {
    const std::string id = "d" + std::to_string(i);
    feed.push_back({"folder", "upsert", id, parent, name, std::nullopt});
    feed.push_back({"file", "upsert", "f" + std::to_string(i), id, "f.txt", 1});
    parent = id;
  }
  return feed;
}

// What is kept of a chain grows with the chain, never with its square: rows past the path limit
// or the depth bound stay out, and so does everything below them.
TEST(ListingRows, ADeepChainKeepsOnlyRowsWithinThePathLimitAndTheDepthBound) {
  struct Case {
    const char* what;
    std::string name;
    bool below_a_cycle;
    std::size_t rows;
  };
  const std::string longest(255, 'n');
  for (const auto& [what, name, below_a_cycle, want_rows] : std::vector<Case>{
           {"255-byte names: 15 folders and their files fit in the path limit", longest, false, 30},
           {"one-letter names: 256 folders deep, the files of 255 of them", "n", false, 511},
           {"255-byte names below a cycle, whose row is top\\top", longest, true, 31}}) {
    const std::vector<TreeEntry> rows = listing_rows(folder_chain(2500, name, below_a_cycle));
    std::size_t path_bytes = 0, longest_path = 0, deepest = 0;
    std::unordered_map<std::string, std::string> path_of;
    for (const TreeEntry& row : rows) {
      path_bytes += row.path.size();
      longest_path = std::max(longest_path, row.path.size());
      deepest = std::max(deepest, static_cast<std::size_t>(std::count(row.path.begin(), row.path.end(), '\\')) + 1);
      path_of[row.node.id] = row.path;
    }
    EXPECT_EQ(rows.size(), want_rows) << what;
    // 2,500 levels of 255-byte names would sum to gigabytes if every row were kept, so staying
    // under 1 MiB shows rows past the limits are dropped.
    EXPECT_LT(path_bytes, 1u << 20) << what;
    EXPECT_LE(longest_path, kMaxRowPathBytes) << what;
    EXPECT_LE(deepest, kMaxRowDepth) << what;
    // f9 is the file in the tenth folder, so its path is ten folder names followed by f.txt.
    std::string tenth = below_a_cycle ? "top\\" : "";
    for (int i = 0; i < 10; ++i) tenth += name + "\\";
    EXPECT_EQ(path_of["f9"], tenth + "f.txt") << what;
  }
}

TEST(ListingRows, ItemsCarryTheFeedsTimeAndFilesItsVersion) {
  DriveChange folder_change{"folder", "upsert", "d", std::nullopt, "docs", std::nullopt, "2026-03-01T10:00:00.000Z"};
  // Its offset puts this stamp 1.5 s after kTenOClock, and 15,000,000 units make up those 1.5 s,
  // so mtime counts 100 ns steps.
  DriveChange file_change{"file", "upsert", "a", "d", "a.txt", 1, "2026-03-01T11:00:01.5+01:00"};
  DriveChange odd_change{"file", "upsert", "b", "d", "b.txt", 1, "yesterday"};
  CloudFsTree tree = build_node_tables(listing_rows({folder_change, file_change, odd_change}));
  constexpr std::uint64_t kTenOClock = 134'168'328'000'000'000;  // 2026-03-01 10:00:00 UTC
  EXPECT_EQ(tree.nodes.at("docs").mtime, kTenOClock);
  EXPECT_EQ(tree.nodes.at("docs\\a.txt").mtime, kTenOClock + 15'000'000);
  EXPECT_EQ(tree.nodes.at("docs\\a.txt").version, "2026-03-01T11:00:01.5+01:00");
  EXPECT_EQ(tree.children.at("docs").find("a.txt")->mtime, kTenOClock + 15'000'000);
  // A time that does not parse leaves mtime at 0, but the raw text is still kept as the version.
  EXPECT_EQ(tree.nodes.at("docs\\b.txt").mtime, 0u);
  EXPECT_EQ(tree.nodes.at("docs\\b.txt").version, "yesterday");
}

// Each folder's path is worked out once; through chains, cycles, strangers and names holding
// separators every row must still get the path the walk up from that row gives.
TEST(ListingRows, PathsAreThoseOfTheWalkUpFromEachRow) {
  std::vector<DriveChange> feed{
      {"file", "upsert", "early", "C", "early.txt", 1},  // before its folders in the feed
      {"folder", "upsert", "A", std::nullopt, "a", std::nullopt},
      {"folder", "upsert", "B", "A", "b", std::nullopt},
      {"folder", "upsert", "C", "B", "c", std::nullopt},
      {"file", "upsert", "inC", "C", "f.txt", 2},
      {"folder", "upsert", "X", "Y", "x", std::nullopt},
      {"folder", "upsert", "Y", "X", "y", std::nullopt},
      {"folder", "upsert", "Z", "Y", "z", std::nullopt},
      {"file", "upsert", "inX", "X", "in-x.txt", 3},
      {"file", "upsert", "inZ", "Z", "in-z.txt", 4},
      {"folder", "upsert", "F", "F", "self", std::nullopt},
      {"file", "upsert", "inF", "F", "in-f.txt", 5},
      {"file", "upsert", "stray", "unknown", "stray.txt", 6},
      {"folder", "upsert", "S", "A", "s\\t", std::nullopt},
      {"folder", "upsert", "U", "S", "under", std::nullopt},
      {"file", "upsert", "inU", "U", "u.txt", 7},
  };
  // insert_or_assign keeps each folder id's last entry, the same entry the folding keeps.
  const FolderMap folders = [&] {
    FolderMap map;
    for (const DriveChange& change : feed) {
      if (change.type == "folder") map.insert_or_assign(change.id, FolderInfo{change.name, change.parentId});
    }
    return map;
  }();
  std::vector<std::pair<std::string, std::string>> want;  // (path, id)
  for (const DriveChange& change : feed) {
    // Each row's path comes from its own walk up, so "early" gets its full path although its
    // folders come later in the feed.
    if (const auto row = tree_entry_from_change(change, folders)) want.emplace_back(row->path, row->node.id);
  }
  std::vector<std::pair<std::string, std::string>> got;
  for (const TreeEntry& row : listing_rows(feed)) got.emplace_back(row.path, row.node.id);
  EXPECT_EQ(got, want);
  EXPECT_EQ(want.size(), 13u);  // S, U and inU stay out
}

TEST(ListingRows, LastEntryOfAnIdWinsAndADeletionRemovesIt) {
  std::vector<DriveChange> feed{{"folder", "upsert", "d", std::nullopt, "old", std::nullopt},
                                {"file", "upsert", "a", "d", "a.txt", 1},
                                {"file", "upsert", "gone", std::nullopt, "gone.txt", 3},
                                {"folder", "upsert", "d", std::nullopt, "new", std::nullopt},
                                {"file", "delete", "gone", std::nullopt, "gone.txt", 3},
                                {"file", "upsert", "a", "d", "a.txt", 9}};
  const CloudFsTree tree = build_node_tables(listing_rows(std::move(feed)));
  EXPECT_EQ(keys_of(tree), (std::vector<std::string>{"", "new", "new\\a.txt"}));
  EXPECT_EQ(tree.nodes.at("new\\a.txt").size, 9u);
}

// Long enough that the ids are indexed in one sweep: each id's last entry stays, in the order
// of those entries, unless it is a deletion.
TEST(ListingRows, FoldingALongHistoryKeepsEachIdsLastEntry) {
  std::vector<DriveChange> history;
  // 40,000 entries over 15,000 ids: the last entry of each id is one of the final 15,000, and
  // every seventh entry is a deletion.
  for (int i = 0; i < 40000; ++i) {
    const std::string op = i % 7 == 0 ? "delete" : "upsert";
    history.push_back({"file", op, "id" + std::to_string(i % 15000), std::nullopt, "n" + std::to_string(i), 1});
  }
  std::vector<std::string> want;  // names of the entries that stay, in order
  for (int i = 0; i < 40000; ++i) {
    // For example, id0 last appears at i = 30000, and 30000 % 7 = 5, so n30000 stays. id10004 last
    // appears at i = 25004 = 7 × 3572, a deletion, so that id leaves nothing.
    const bool last_of_its_id = i + 15000 >= 40000;
    if (last_of_its_id && i % 7 != 0) want.push_back("n" + std::to_string(i));
  }
  std::vector<std::string> got;
  for (const DriveChange& change : fold_changes_by_id(history)) got.push_back(change.name);
  EXPECT_EQ(got, want);
}

TEST(NodeFileInfo, SizesTimesAndAttributes) {
  struct Case {
    CloudFsNode node;
    std::uint32_t attributes;
    std::uint64_t allocation;
  };
  for (const auto& [node, attributes, allocation] :
       std::vector<Case>{{file("f", 0), 0x80, 0},
                         {file("f", 1), 0x80, 4096},
                         {file("f", 4096), 0x80, 4096},
                         {file("f", 4097), 0x80, 8192},
                         {CloudFsNode{"d", 4097, 0, true}, 0x10, 0},
                         {file("vfslumenholdicon", 10), 0x87, 4096},
                         {CloudFsNode{"vfslumenholdautorun", 0, 0, true}, 0x17, 0}}) {
    const drivehost::FileInfo info = node_file_info(node);
    EXPECT_EQ(info.FileAttributes, attributes) << node.id << " " << node.size;
    EXPECT_EQ(info.AllocationSize, allocation) << node.id << " " << node.size;
    for (const auto time : {info.CreationTime, info.LastAccessTime, info.LastWriteTime, info.ChangeTime}) {
      // With mtime 0, all four times take the same fixed value; a nonzero mtime sets
      // LastWriteTime, as the last check shows.
      EXPECT_EQ(time, 132539616000000000u);
    }
  }
  EXPECT_EQ(node_file_info(CloudFsNode{"f", 1, 42, false}).LastWriteTime, 42u);
}

TEST(FspNameToPath, NormalizesSeparatorsAndReplacesLoneSurrogates) {
  // The leading backslash goes, slashes become backslashes, a trailing separator goes, and the
  // root name gives the empty path.
  EXPECT_EQ(fsp_name_to_path(u"\\docs\\note.txt"), "docs\\note.txt");
  EXPECT_EQ(fsp_name_to_path(u"\\"), "");
  EXPECT_EQ(fsp_name_to_path(u"\\A/b\\"), "A\\b");
  // A high surrogate followed by a non-surrogate, a low surrogate with nothing before it, and a
  // high surrogate at the end each become one three-byte replacement. The valid pair instead
  // becomes one four-byte sequence, followed by two bytes for U+00E9.
  EXPECT_EQ(fsp_name_to_path(std::u16string{u'\\', 0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(fsp_name_to_path(std::u16string{u'\\', 0xDD1E, 0xD834}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(fsp_name_to_path(std::u16string{u'\\', 0xD834, 0xDD1E, 0xE9}), "\xF0\x9D\x84\x9E\xC3\xA9");
}

// A change an earlier drive kept (it matched names in any case) goes to the item the cloud has.
TEST(EarlierNames, APathInAnotherCaseIsPutAsTheTreeHasIt) {
  // Two and TWO differ only in case, so a path starting with "two" fits both.
  const CloudFsTree tree = build_node_tables({{"Docs", folder("d")},
                                              {"Docs\\Sub", folder("s")},
                                              {"Docs\\Sub\\a.txt", file("a")},
                                              {"Docs\\Sub\\b.txt", file("b")},
                                              {"Two", folder("t1")},
                                              {"TWO", folder("t2")},
                                              {"\xCE\xA3\xCE\x91\xCE\xA3", folder("sigma")}});
  struct Case {
    std::string path, id, as_listed;
  };
  for (const auto& [path, id, as_listed] : std::vector<Case>{
           {"Docs\\Sub\\a.txt", "a", "Docs\\Sub\\a.txt"},           // as listed: unchanged
           {"DOCS\\sub\\A.TXT", "a", "Docs\\Sub\\a.txt"},           // folders and the file of that id
           {"docs\\SUB\\A.TXT", "b", "Docs\\Sub\\A.TXT"},           // not the file of another id
           {"DOCS\\new.TXT", "", "Docs\\new.TXT"},                     // a new file keeps its name
           {"docs\\gone\\x.txt", "x", "Docs\\gone\\x.txt"},          // the rest as written
           {"two\\x.txt", "", "two\\x.txt"},                           // two folders could be meant
           {"\xCF\x83\xCE\xB1\xCF\x82\\y", "", "\xCE\xA3\xCE\x91\xCE\xA3\\y"},  // σας is ΣΑΣ lower-cased
       }) {
    // Folder components take the tree's spelling when exactly one listed folder matches in any
    // case. The last component takes it only if that node has the given id. Once a component
    // matches nothing, the rest stays as written.
    EXPECT_EQ(path_as_the_tree_has_it(tree, path, id), as_listed) << path;
  }
}

}  // namespace
}  // namespace lumen
