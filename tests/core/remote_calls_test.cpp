// Folder look-ups, item calls and the change feed against the stand-in.
#include <gtest/gtest.h>

#include <chrono>

#include "core/changes.hpp"
#include "core/items.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

class RemoteCalls : public testing::ServiceTest {
 protected:
  // Finds or creates a folder by name under `parent`, where none means the root. Returns its id,
  // or an empty string after flagging the failure.
  std::string folder(const std::optional<std::string>& parent, const std::string& name) {
    const auto id = find_or_create_folder(base, account.token, parent, name);
    EXPECT_TRUE(id);
    return id.value_or("");
  }
};

TEST_F(RemoteCalls, FindOrCreateMatchesCaseAndTakesTheFirstListed) {
  const std::string docs = folder(std::nullopt, "Docs");
  // A second look-up of the same name finds the folder instead of creating it.
  EXPECT_EQ(folder(std::nullopt, "Docs"), docs);
  const std::string lower = folder(std::nullopt, "docs");
  // Matching is case-sensitive, so "docs" gets a folder of its own.
  EXPECT_NE(lower, docs);
  const auto browses = requests("GET", "/api/storage/browse");
  // Each of the three calls browses once; only two of them create.
  ASSERT_EQ(browses.size(), 3U);
  EXPECT_EQ(browses[0].path, "/api/storage/browse");
  const auto creates = requests("POST", "/api/storage/folders");
  ASSERT_EQ(creates.size(), 2U);
  // A create at the root sends parentId null.
  EXPECT_EQ(creates[0].json, (nlohmann::json{{"name", "Docs"}, {"parentId", nullptr}}));

  folder(docs, "inner");
  // Under a parent, the browse names it in folderId and the create sends it as parentId.
  EXPECT_EQ(requests("GET", "/api/storage/browse").back().path, "/api/storage/browse?folderId=" + docs);
  EXPECT_EQ(requests("POST", "/api/storage/folders").back().json,
            (nlohmann::json{{"name", "inner"}, {"parentId", docs}}));

  const nlohmann::json twins = {
      {"folders", {{{"id", "first"}, {"name", "Same"}}, {{"id", "second"}, {"name", "Same"}}}}};
  // The browse is faulted to list two folders of the same name. The first one listed wins and
  // nothing is created, so the create count stays at three.
  fault({{"path", "/api/storage/browse"}, {"status", 200}, {"body", twins}});
  EXPECT_EQ(folder(std::nullopt, "Same"), "first");
  EXPECT_EQ(requests("POST", "/api/storage/folders").size(), 3U);

  // A create answered with only an id lacks the name a folder record needs, so the call fails as
  // ErrorKind::server.
  fault({{"path", "/api/storage/folders"}, {"method", "POST"}, {"status", 201}, {"body", {{"id", "x"}}}});
  EXPECT_EQ(find_or_create_folder(base, account.token, std::nullopt, "new").error(), ErrorKind::server);
}

// The create follows the browse on its kept-alive connection; that connection dies unanswered.
TEST_F(RemoteCalls, AFolderCreateWhoseReusedConnectionDiesIsSentOnce) {
  // The browse succeeds and the create is dropped unanswered. The POST is not resent, so one
  // create reaches the server and the call fails with ErrorKind::network.
  fault({{"path", "/api/storage/folders"}, {"method", "POST"}, {"drop", true}});
  EXPECT_EQ(find_or_create_folder(base, account.token, std::nullopt, "Once").error(), ErrorKind::network);
  EXPECT_EQ(requests("POST", "/api/storage/folders").size(), 1U);
}

TEST_F(RemoteCalls, AListingWithLoneSurrogateEscapesStillReads) {
  const std::string listing = R"({"folders":[{"id":"high","name":"a\ud800b"},{"id":"low","name":"\udc00"},)"
                              R"({"id":"high-then-a","name":"\uD800\u0041"},{"id":"pair","name":"\ud83d\ude00"},)"
                              R"({"id":"text","name":"\\ud800"}],"files":[]})";
  const std::pair<std::string, std::string> names[] = {{"a\xEF\xBF\xBD" "b", "high"},
                                                       {"\xEF\xBF\xBD", "low"},
                                                       {"\xEF\xBF\xBD" "A", "high-then-a"},
                                                       {"\xF0\x9F\x98\x80", "pair"},
                                                       {"\\ud800", "text"}};
  // The listing answers exactly one browse per name, and each name matches, so no folder is
  // created.
  fault({{"path", "/api/storage/browse"}, {"status", 200}, {"body", listing}, {"times", std::size(names)}});
  for (const auto& [name, id] : names) {
    const auto found = find_or_create_folder(base, account.token, std::nullopt, name);
    ASSERT_TRUE(found) << id;
    EXPECT_EQ(*found, id);
  }
  EXPECT_TRUE(requests("POST", "/api/storage/folders").empty());
}

TEST_F(RemoteCalls, EnsureRemotePathWalksOnceAndThenUsesTheCache) {
  FolderCache cache;
  // A backslash separates like a slash and a trailing separator adds nothing. So three folders are
  // made and cached under /a, /a/b and /a/b/c.
  const auto made = ensure_remote_path(base, account.token, std::nullopt, "a\\b/c/", cache);
  ASSERT_TRUE(made && *made);
  EXPECT_EQ(cache.size(), 3U);
  ASSERT_TRUE(cache.contains("/a") && cache.contains("/a/b") && cache.contains("/a/b/c"));
  EXPECT_EQ(cache["/a/b/c"], **made);
  // Each level is created under the one before, so the last create names the id of /a/b as its
  // parent.
  EXPECT_EQ(requests("POST", "/api/storage/folders").back().json["parentId"], cache["/a/b"]);

  testing::reset_log();
  // The . segment is dropped and /a/b is already cached, so nothing reaches the server.
  const auto again = ensure_remote_path(base, account.token, std::nullopt, "a/./b", cache);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, cache["/a/b"]);
  EXPECT_TRUE(log().empty());

  // Starting from a parent id, the cache key is that id followed by /d rather than a path from /.
  const auto from_root = ensure_remote_path(base, account.token, cache["/a"], "d", cache);
  ASSERT_TRUE(from_root && *from_root);
  EXPECT_TRUE(cache.contains(cache["/a"] + "/d"));
}

TEST_F(RemoteCalls, ItemCallsUseExactPathsAndBodies) {
  const std::string target = folder(std::nullopt, "Target");
  const std::string moving = folder(std::nullopt, "Moving");
  const auto file = upload_file(base, account.token, file_with("f.txt", "x"), "f.txt", target, nullptr);
  ASSERT_TRUE(file);
  testing::reset_log();

  // The final argument picks folders or files. Files move with folderId and folders with parentId;
  // null moves to the root.
  ASSERT_TRUE(move_item(base, account.token, file->id, std::nullopt, false));
  ASSERT_TRUE(move_item(base, account.token, moving, target, true));
  ASSERT_TRUE(rename_item(base, account.token, file->id, "g.txt", false));
  ASSERT_TRUE(delete_item(base, account.token, moving, true));
  ASSERT_TRUE(delete_item(base, account.token, file->id, false));

  const auto api = log("api");
  ASSERT_EQ(api.size(), 5U);
  EXPECT_EQ(api[0].method + " " + api[0].path, "PATCH /api/storage/files/" + file->id + "/move");
  EXPECT_EQ(api[0].json, (nlohmann::json{{"folderId", nullptr}}));
  EXPECT_EQ(api[1].method + " " + api[1].path, "PATCH /api/storage/folders/" + moving + "/move");
  EXPECT_EQ(api[1].json, (nlohmann::json{{"parentId", target}}));
  EXPECT_EQ(api[2].method + " " + api[2].path, "PATCH /api/storage/files/" + file->id + "/rename");
  EXPECT_EQ(api[2].json, (nlohmann::json{{"name", "g.txt"}}));
  EXPECT_EQ(api[3].method + " " + api[3].path, "DELETE /api/storage/folders/" + moving);
  // Deletes carry no body.
  EXPECT_EQ(api[3].body_length, 0U);
  EXPECT_EQ(api[4].method + " " + api[4].path, "DELETE /api/storage/files/" + file->id);

  // Deleting the folder a second time fails as ErrorKind::server; a wrong token fails as
  // ErrorKind::unauthorized.
  EXPECT_EQ(delete_item(base, account.token, moving, true).error(), ErrorKind::server);
  EXPECT_EQ(delete_item(base, "wrong token", moving, true).error(), ErrorKind::unauthorized);
  // The dropped rename is a PATCH that is sent once, not retried, and fails with
  // ErrorKind::network.
  fault({{"path", "/api/storage/folders/*"}, {"drop", true}});
  EXPECT_EQ(rename_item(base, account.token, target, "T", true).error(), ErrorKind::network);
  EXPECT_EQ(requests("PATCH", "/api/storage/folders/" + target + "/rename").size(), 1U);
}

// A file change at the root, named after its id, one byte long.
nlohmann::json entry(const std::string& op, const std::string& id) {
  return {{"type", "file"}, {"op", op}, {"id", id}, {"parentId", nullptr}, {"name", id}, {"size", 1}};
}

TEST_F(RemoteCalls, ChangeFeedPagesWithAFormEncodedCursorAndKeepsUpserts) {
  const std::string real = folder(std::nullopt, "Real");
  // The stand-in's cursor for "from the start" is "+/+/MA==", which only survives form encoding.
  const nlohmann::json first = {
      {"changes", {entry("upsert", "p1"), entry("delete", "p2"), entry("Upsert", "p3"), entry("upsert", "p1")}},
      {"nextCursor", "+/+/MA=="},
      {"hasMore", true}};
  // Only the first page is faulted; the second page, asked for with the cursor, comes from the
  // service itself.
  fault({{"path", "/api/storage/changes"}, {"status", 200}, {"body", first}});
  const auto changes = list_changes(base, account.token);
  ASSERT_TRUE(changes);
  // Of the faulted page only the exact op "upsert" is kept, duplicates included, so p1 appears
  // twice. The delete and "Upsert" drop out, and the real folder comes from the second page.
  ASSERT_EQ(changes->size(), 3U);
  EXPECT_EQ((*changes)[0].id, "p1");
  EXPECT_EQ((*changes)[1].id, "p1");
  EXPECT_EQ((*changes)[2].id, real);
  EXPECT_EQ((*changes)[2].type, "folder");

  const auto pages = requests("GET", "/api/storage/changes");
  ASSERT_EQ(pages.size(), 2U);
  EXPECT_EQ(pages[0].path, "/api/storage/changes?limit=500");
  // The cursor is form-encoded: + as %2B, / as %2F, = as %3D.
  EXPECT_EQ(pages[1].path, "/api/storage/changes?limit=500&since=%2B%2F%2B%2FMA%3D%3D");
}

TEST_F(RemoteCalls, ChangeFeedRetriesAPageThreeTimesWithoutPause) {
  folder(std::nullopt, "One");
  // Two dropped pages, then a success within 700 ms: the retries do not pause.
  fault({{"path", "/api/storage/changes"}, {"drop", true}, {"times", 2}});
  const auto started = std::chrono::steady_clock::now();
  const auto changes = list_changes(base, account.token);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->size(), 1U);

  testing::reset_log();
  fault({{"path", "/api/storage/changes"}, {"drop", true}, {"times", 3}});
  // Three drops use up all three attempts, giving ErrorKind::network after three requests.
  EXPECT_EQ(list_changes(base, account.token).error(), ErrorKind::network);
  EXPECT_EQ(requests("GET", "/api/storage/changes").size(), 3U);
}

TEST_F(RemoteCalls, ChangeFeedStopsOnAMissingOrRepeatedCursor) {
  folder(std::nullopt, "One");
  fault({{"path", "/api/storage/changes"},
         {"status", 200},
         {"body", {{"changes", {entry("upsert", "x")}}, {"hasMore", true}}}});
  EXPECT_EQ(list_changes(base, account.token).error(), ErrorKind::server);
  EXPECT_EQ(requests("GET", "/api/storage/changes").size(), 1U);

  testing::reset_log();
  // A cursor handed back unchanged is caught within three requests.
  fault({{"path", "/api/storage/changes"}, {"repeatCursor", true}, {"times", 100}});
  EXPECT_EQ(list_changes(base, account.token).error(), ErrorKind::server);
  EXPECT_LE(requests("GET", "/api/storage/changes").size(), 3U);
  // Lifts the remaining repeat faults before the next check.
  testing::clear_faults(account.token);

  // A page without hasMore is refused, as the decoder tests require.
  fault({{"path", "/api/storage/changes"}, {"status", 200}, {"body", {{"changes", nlohmann::json::array()}}}});
  EXPECT_EQ(list_changes(base, account.token).error(), ErrorKind::server);
}

}  // namespace
}  // namespace lumen
