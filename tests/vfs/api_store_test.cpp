// The API-backed remote store against the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/changes.hpp"
#include "core/gzip.hpp"
#include "core/items.hpp"
#include "core/loopback_server.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"
#include "src/machine/folder_icon.hpp"
#include "src/vfs/api_remote_store.hpp"

namespace lumen {
namespace {

class ApiStore : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    **token->lock() = account.token;
  }

  std::vector<std::string> root_names(const CloudFsTree& tree) {
    std::vector<std::string> names;
    for (const auto& [name, child] : tree.children.at("")) names.push_back(name);
    return names;
  }

  std::string upload(const std::string& name, const std::optional<std::string>& folder) {
    auto uploaded = upload_file(base, account.token, file_with("up-" + name, "bytes"), name, folder, nullptr);
    EXPECT_TRUE(uploaded);
    return uploaded ? uploaded->id : "";
  }

  SharedToken token = std::make_shared<Locked<std::string>>();
  ApiRemoteStore store{base_for_store(), token};

 private:
  static std::string base_for_store() { return testing::test_service().api_base; }
};

TEST_F(ApiStore, AFailedListingShowsOnlyTheSyntheticFilesAndSaysSo) {
  struct Case {
    std::string name, api_base, failure;
  };
  for (const auto& [name, api_base, failure] : std::vector<Case>{{"offline", "http://127.0.0.1:1/api", "network"},
                                                                 {"wrong token", base, "unauthorized"}}) {
    if (name == "wrong token") **token->lock() = "not-a-token";
    ApiRemoteStore failing(api_base, token);
    const Listing listing = failing.load_tree();
    EXPECT_EQ(listing.failure, failure) << name;
    EXPECT_EQ(root_names(listing.tree), (std::vector<std::string>{"Lumenhold.ico", "autorun.inf"})) << name;
    EXPECT_EQ(listing.tree.nodes.size(), 3u) << name;
  }
}

// Against a port that refuses every connection, so any request would fail the fetch.
TEST_F(ApiStore, SyntheticFilesAreWrittenWithoutARequestAtTheirListedLength) {
  **token->lock() = "";
  ApiRemoteStore offline("http://127.0.0.1:1/api", token);
  const CloudFsTree tree = offline.load_tree().tree;
  for (const char* key : {"Lumenhold.ico", "autorun.inf"}) {
    const CloudFsNode& node = tree.nodes.at(key);
    const auto dest = dir.path() / key;
    ASSERT_TRUE(offline.fetch_to(node, dest)) << key;
    EXPECT_EQ(std::filesystem::file_size(dest), node.size) << key;
  }
  EXPECT_EQ(tree.nodes.at("Lumenhold.ico").size, kFolderIconSize);
  EXPECT_EQ(testing::read_file(dir.path() / "autorun.inf"), "[autorun]\r\nIcon=Lumenhold.ico\r\nLabel=Lumenhold\r\n");
}

std::expected<std::string, std::string> id_of(std::expected<SentFile, std::string> sent) {
  if (!sent) return std::unexpected(sent.error());
  return std::move(sent->id);
}

TEST_F(ApiStore, NestedUploadCreatesEachMissingFolderOnceAndTheListingShowsIt) {
  const auto id = id_of(store.upload_new("a\\b\\c.txt", file_with("c.txt", "content")));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(requests("POST", "/api/storage/folders").size(), 2u);
  ASSERT_TRUE(store.upload_new("a\\b\\d.txt", file_with("d.txt", "more")));
  EXPECT_EQ(requests("POST", "/api/storage/folders").size(), 2u);
  EXPECT_EQ(requests("GET", "/api/storage/browse").size(), 2u);
  EXPECT_EQ(store.create_folder("").error(), "could not create folder");
  const CloudFsTree tree = store.load_tree().tree;
  EXPECT_EQ(tree.nodes.at("a\\b\\c.txt").id, *id);
  EXPECT_EQ(tree.nodes.at("a\\b\\c.txt").size, 7u);
  const auto dest = dir.path() / "fetched";
  ASSERT_TRUE(store.fetch_to(tree.nodes.at("a\\b\\c.txt"), dest));
  EXPECT_EQ(testing::read_file(dest), "content");
}

// The store remembers the folders it found; one deleted elsewhere since is found (made) again.
TEST_F(ApiStore, AnUploadIntoAFolderDeletedElsewhereMakesItAgain) {
  ASSERT_TRUE(store.upload_new("gone\\a.txt", file_with("a.txt", "a")));
  const CloudFsTree before = store.load_tree().tree;
  ASSERT_TRUE(delete_item(base, account.token, before.nodes.at("gone").id, true));
  const auto id = id_of(store.upload_new("gone\\b.txt", file_with("b.txt", "b")));
  ASSERT_TRUE(id) << id.error();
  const CloudFsTree after = store.load_tree().tree;
  EXPECT_EQ(after.nodes.at("gone\\b.txt").id, *id);
  EXPECT_NE(after.nodes.at("gone").id, before.nodes.at("gone").id);
}

TEST_F(ApiStore, ATokenStoredAfterTheStoreWasMadeIsTheOneSent) {
  **token->lock() = "stale";
  EXPECT_EQ(store.load_tree().failure, "unauthorized");
  **token->lock() = account.token;
  EXPECT_FALSE(store.load_tree().failure);
  EXPECT_TRUE(store.create_folder("fresh"));
  EXPECT_EQ(requests("POST", "/api/storage/folders").back().header("authorization"), "Bearer " + account.token);
}

TEST_F(ApiStore, AFeedOfEveryChangeGivesTheLiveTree) {
  const auto docs = find_or_create_folder(base, account.token, std::nullopt, "docs");
  ASSERT_TRUE(docs);
  const std::string renamed = upload("draft.txt", *docs);
  ASSERT_TRUE(rename_item(base, account.token, renamed, "final.txt", false));
  const std::string gone = upload("gone.txt", std::nullopt);
  ASSERT_TRUE(delete_item(base, account.token, gone, false));
  upload("LUMENHOLD.ICO", std::nullopt);
  fault({{"path", "/api/storage/changes"}, {"feedHistory", true}, {"times", 1000}});
  const auto history = list_change_history(base, account.token);
  ASSERT_TRUE(history);
  EXPECT_GE(history->size(), 6u);  // the rename and the deletion are entries of their own
  const Listing listing = store.load_tree();
  EXPECT_FALSE(listing.failure);
  std::vector<std::string> keys;
  for (const auto& [key, node] : listing.tree.nodes) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  // A cloud file of the synthetic file's name in another case is a file of its own.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "LUMENHOLD.ICO", "Lumenhold.ico", "autorun.inf", "docs", "docs\\final.txt"}));
  EXPECT_EQ(listing.tree.nodes.at("docs\\final.txt").id, renamed);
  EXPECT_EQ(listing.tree.nodes.at("Lumenhold.ico").id, "vfslumenholdicon");
  EXPECT_EQ(root_names(listing.tree), (std::vector<std::string>{"docs", "LUMENHOLD.ICO", "Lumenhold.ico", "autorun.inf"}));
}

// One record the drive cannot read costs that item alone, not the whole drive.
TEST_F(ApiStore, AFeedRecordOfAnImpossibleSizeIsLeftOutAndTheRestListed) {
  const auto change = [](const char* type, const char* id, const nlohmann::json& parent, const char* name,
                         const nlohmann::json& size) {
    return nlohmann::json{{"type", type}, {"op", "upsert"}, {"id", id}, {"parentId", parent}, {"name", name},
                          {"size", size}};
  };
  const nlohmann::json page = {{"changes",
                                {change("folder", "d", nullptr, "docs", nullptr), change("file", "huge", "d", "huge.bin", 1e30),
                                 change("file", "ok", "d", "ok.txt", 3), change("file", "minus", nullptr, "minus.txt", -1),
                                 change("file", "none", "d", "none.bin", nullptr), change("file", "inf", "d", "inf.bin", "1E400"),
                                 change("file", "zero", "d", "zero.bin", "-0")}},
                               {"hasMore", false}};
  // Numbers no JSON writer of ours would write, put in as the service's text has them.
  std::string text = page.dump();
  for (const std::string number : {"1E400", "-0"}) text.replace(text.find('"' + number + '"'), number.size() + 2, number);
  fault({{"path", "/api/storage/changes"}, {"status", 200}, {"body", text}});
  const Listing listing = store.load_tree();
  EXPECT_FALSE(listing.failure) << *listing.failure;
  EXPECT_EQ(listing.tree.nodes.at("docs\\ok.txt").id, "ok");
  EXPECT_EQ(listing.tree.nodes.at("docs\\ok.txt").size, 3u);
  for (const char* dropped : {"docs\\huge.bin", "minus.txt", "docs\\none.bin", "docs\\inf.bin", "docs\\zero.bin"}) {
    EXPECT_FALSE(listing.tree.nodes.contains(dropped)) << dropped;
  }
  EXPECT_EQ(root_names(listing.tree), (std::vector<std::string>{"docs", "Lumenhold.ico", "autorun.inf"}));
}

// A small compressed answer that decodes far past any real one fails its question, whichever the
// drive asked, instead of being read whole into memory.
TEST_F(ApiStore, AnAnswerThatDecodesPastTheLimitFailsItsQuestion) {
  const std::string answer = R"({"id":"acc","files":[],"folders":[],"current":{"size":1,"updatedAt":"t"},"changes":[],"hasMore":false)" +
                             std::string(24 << 20, ' ') + "}";
  const std::string bomb = testing::gzip(answer);
  testing::LoopbackServer hostile("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                                  "Content-Length: " + std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n" + bomb);
  ApiRemoteStore store_there(hostile.origin() + "/api", token);
  EXPECT_TRUE(store_there.load_tree().failure);
  EXPECT_FALSE(store_there.account().has_value());
  EXPECT_FALSE(store_there.file_in_folder("", "a.txt").has_value());
  EXPECT_FALSE(store_there.folder_is_empty("f").has_value());
  EXPECT_FALSE(store_there.current_version("v").has_value());
}

// The listing may be older than the file: a fetch takes the content the service has now, at the
// length it tells for it. A body of any other length is not the file (a broken or hostile
// service cannot fill the disk through the cache, nor a body cut short pass for the file): the
// fetch fails and leaves nothing in the cache. What is fetched is the user's alone to read.
TEST_F(ApiStore, AFetchTakesTheLengthTheServiceTellsNowAndIsPrivate) {
  const auto id = id_of(store.upload_new("ten.txt", file_with("ten.txt", "0123456789")));
  ASSERT_TRUE(id.has_value());
  std::filesystem::create_directories(dir.path() / "cache");
  const auto dest = dir.path() / "cache" / *id;
  for (const std::uint64_t told : {3u, 12u}) {
    SCOPED_TRACE(told);
    const nlohmann::json current = {{"size", told}, {"updatedAt", "2024-01-01T00:00:00.000Z"}};
    // Told again when the fetch asks once more.
    fault({{"path", "/api/storage/files/" + *id + "/versions"}, {"status", 200}, {"times", 2},
           {"body", {{"current", current}, {"versions", nlohmann::json::array()}}}});
    EXPECT_FALSE(store.fetch_to(CloudFsNode{*id, 10, 0, false}, dest).has_value());
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "cache"), {}), 0);
  }
  ASSERT_TRUE(store.fetch_to(CloudFsNode{*id, 3, 0, false}, dest).has_value());
  EXPECT_EQ(testing::read_file(dest), "0123456789");
  EXPECT_EQ(std::filesystem::status(dest).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A send's reply names the version it made, as the version question would: the drive need not ask.
TEST_F(ApiStore, TellsTheAccountAndTheCloudsVersionOfAFile) {
  EXPECT_EQ(store.account(), account.id);
  const auto uploaded = store.upload_new("v.txt", file_with("v.txt", "one"));
  ASSERT_TRUE(uploaded.has_value());
  const auto* id = &uploaded->id;
  const auto first = store.current_version(*id);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_FALSE((*first)->gone);
  EXPECT_EQ((*first)->size, 3u);
  EXPECT_FALSE((*first)->version.empty());
  EXPECT_EQ((*first)->newest_kept, "");
  ASSERT_TRUE(uploaded->version.has_value());
  EXPECT_EQ(uploaded->version->version, (*first)->version);
  EXPECT_EQ(uploaded->version->size, 3u);
  // The listing dates the file as the version question does.
  const Listing listing = store.load_tree();
  EXPECT_EQ(listing.tree.nodes.at("v.txt").version, (*first)->version);

  const auto replaced = store.replace_content(*id, "v.txt", file_with("v2.txt", "second"));
  ASSERT_TRUE(replaced.has_value() && replaced->version.has_value());
  const auto second = store.current_version(*id);
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ(replaced->version->version, (*second)->version);
  EXPECT_EQ(replaced->version->size, 6u);
  EXPECT_EQ((*second)->size, 6u);
  EXPECT_NE((*second)->newest_kept.value_or(""), "");  // the content replaced is kept

  // So do the replies to a rename and a move, which date the file anew.
  ASSERT_TRUE(store.create_folder("sub").has_value());
  for (const bool move : {false, true}) {
    const auto moved = move ? store.move_remote(*id, "sub", false) : store.rename_remote(*id, "w.txt", false);
    ASSERT_TRUE(moved.has_value()) << move;
    const auto now = store.current_version(*id);
    ASSERT_TRUE(now.has_value() && now->has_value()) << move;
    EXPECT_EQ(moved->version, (*now)->version) << move;
    EXPECT_EQ((*now)->newest_kept, (*second)->newest_kept) << move;  // and nothing more
  }

  ASSERT_TRUE(store.delete_remote(*id, false).has_value());
  const auto gone = store.current_version(*id);
  ASSERT_TRUE(gone.has_value() && gone->has_value());
  EXPECT_TRUE((*gone)->gone);
}

// Whatever the folder holds counts, a file or a folder; a folder the cloud no longer has holds
// nothing; a question the service refuses is no answer.
TEST_F(ApiStore, TellsWhetherACloudFolderHoldsAnything) {
  const auto folder_id = [&](const std::string& path) { return store.create_folder(path).value_or(""); };
  const std::string empty = folder_id("empty");
  const std::string with_file = folder_id("with file");
  const std::string with_folder = folder_id("with folder");
  const std::string gone = folder_id("gone");
  ASSERT_TRUE(store.upload_new("with file\\a.txt", file_with("a.txt", "a")).has_value());
  ASSERT_FALSE(folder_id("with folder\\sub").empty());
  ASSERT_TRUE(store.delete_remote(gone, true).has_value());
  EXPECT_EQ(store.folder_is_empty(empty), true);
  EXPECT_EQ(store.folder_is_empty(with_file), false);
  EXPECT_EQ(store.folder_is_empty(with_folder), false);
  EXPECT_EQ(store.folder_is_empty(gone), true);
  fault({{"path", "/api/storage/browse"}, {"status", 500}, {"body", "down"}, {"times", 10}});
  EXPECT_FALSE(store.folder_is_empty(with_file).has_value());
}

}  // namespace
}  // namespace lumen
