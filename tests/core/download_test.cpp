// Downloads against the stand-in: retries of a broken body, error kinds, and the destination
// staying whole while a download runs.
#include "core/transfer/download.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "core/api_call.hpp"
#include "core/http_client.hpp"
#include "core/transfer/replace.hpp"
#include "core/transfer/upload.hpp"
#include "core/fake_disk.hpp"
#include "core/hostile_server.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

using testing::ms;

class Download : public testing::ServiceTest {
 protected:
  std::string cloud_file(const std::string& bytes, const std::string& name = "f.bin") {
    const auto uploaded = upload_file(base, account.token, file_with("up-" + name, bytes), name, std::nullopt, nullptr);
    EXPECT_TRUE(uploaded);
    testing::reset_log();
    return uploaded ? uploaded->id : "";
  }

  std::expected<void, ErrorKind> download(const std::string& id, const std::filesystem::path& dest) {
    return download_file(base, account.token, id, dest, recorded_progress(), std::nullopt, recorded_sleep());
  }

  std::vector<std::filesystem::path> leftovers() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.path().string().ends_with(".lhpart")) found.push_back(entry.path());
    }
    return found;
  }

  std::size_t content_gets() { return requests("GET", "/lumenhold/").size(); }
};

TEST_F(Download, SucceedsAfterTwoBreaksMidBodyStartingOverEachTime) {
  const std::string bytes = testing::random_bytes(2'000'000, 21);
  const std::string id = cloud_file(bytes);
  fault({{"origin", "object"}, {"method", "GET"}, {"path", "*"}, {"cutAfter", 700'000}, {"times", 2}});
  const auto dest = dir.path() / "a" / "b" / "f.bin";
  ASSERT_TRUE(download(id, dest));
  EXPECT_EQ(testing::read_file(dest), bytes);
  EXPECT_EQ(pauses, ms({800, 1600}));
  EXPECT_EQ(content_gets(), 3U);
  int restarts = 0;
  for (std::size_t i = 1; i < calls.size(); ++i) restarts += calls[i].first < calls[i - 1].first ? 1 : 0;
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(calls.back(), testing::Call(bytes.size(), bytes.size()));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, ErrorStatusesGiveTheirKindsAtOnce) {
  const std::string id = cloud_file("content");
  const auto dest = dir.path() / "sub" / "f.txt";
  fault({{"path", "/api/storage/files/*/download-url"}, {"status", 401}});
  EXPECT_EQ(download(id, dest).error(), ErrorKind::unauthorized);
  EXPECT_FALSE(std::filesystem::exists(dest.parent_path()));

  fault({{"origin", "object"}, {"method", "GET"}, {"path", "*"}, {"status", 403}, {"body", "AccessDenied"}});
  EXPECT_EQ(download(id, dest).error(), ErrorKind::verify_email);
  EXPECT_EQ(content_gets(), 1U);
  EXPECT_TRUE(pauses.empty());
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, DestinationKeepsItsOldContentUntilTheNewOneIsComplete) {
  const std::string bytes = testing::random_bytes(1'500'000, 22);
  const std::string id = cloud_file(bytes);
  const auto dest = file_with("dest.bin", "old content");
  std::vector<std::string> seen_during;
  const ProgressFn look = [&](std::uint64_t, std::uint64_t) { seen_during.push_back(testing::read_file(dest)); };
  fault({{"origin", "object"}, {"method", "GET"}, {"path", "*"}, {"cutAfter", 500'000}, {"times", 4}});
  EXPECT_EQ(download_file(base, account.token, id, dest, look, std::nullopt, recorded_sleep()).error(), ErrorKind::network);
  EXPECT_EQ(testing::read_file(dest), "old content");

  ASSERT_TRUE(download_file(base, account.token, id, dest, look, std::nullopt, recorded_sleep()));
  ASSERT_FALSE(seen_during.empty());
  for (const auto& content : seen_during) EXPECT_EQ(content, "old content");
  EXPECT_EQ(testing::read_file(dest), bytes);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, ConcurrentDownloadsToOneDestinationLeaveOneWholeFile) {
  const std::string first = testing::random_bytes(6'000'000, 23);
  const std::string second = testing::random_bytes(6'000'000, 24);
  const std::string first_id = cloud_file(first, "one.bin");
  const std::string second_id = cloud_file(second, "two.bin");
  const auto dest = dir.path() / "shared.bin";
  for (int round = 0; round < 3; ++round) {
    std::expected<void, ErrorKind> a, b;
    std::thread one([&] { a = download_file(base, account.token, first_id, dest, nullptr, std::nullopt); });
    std::thread two([&] { b = download_file(base, account.token, second_id, dest, nullptr, std::nullopt); });
    one.join();
    two.join();
    ASSERT_TRUE(a && b);
    const std::string content = testing::read_file(dest);
    EXPECT_TRUE(content == first || content == second) << "round " << round;
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, EmptyAndChunkedBodies) {
  const std::string empty_id = cloud_file("", "empty.bin");
  const auto empty_dest = file_with("empty-dest", "old");
  ASSERT_TRUE(download(empty_id, empty_dest));
  EXPECT_EQ(testing::read_file(empty_dest), "");
  EXPECT_TRUE(calls.empty());

  const std::string id = cloud_file("0123456789");
  fault({{"origin", "object"}, {"method", "GET"}, {"path", "*"}, {"chunked", true}});
  ASSERT_TRUE(download(id, dir.path() / "chunked"));
  EXPECT_EQ(calls, (testing::Calls{{10, 0}}));
}

TEST_F(Download, TemporaryFileThatCannotBeMadeIsIoAfterOneRequest) {
  const std::string id = cloud_file("content");
  file_with("not-a-folder", "x");
  EXPECT_EQ(download(id, dir.path() / "not-a-folder" / "f.txt").error(), ErrorKind::io);
  EXPECT_EQ(content_gets(), 1U);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(Download, AnEarlierVersionComesDownBesideTheDestination) {
  const std::string id = cloud_file("first");
  ASSERT_TRUE(replace_file(base, account.token, id, file_with("second", "second, longer"), "f.bin", nullptr));
  auto client = make_http_client();
  ASSERT_TRUE(client);
  const auto listed = fetch_body(*client, api_request(HttpMethod::get, base, "/storage/files/" + id + "/versions",
                                                      bearer_value(account.token)));
  ASSERT_TRUE(listed);
  const std::string version = nlohmann::json::parse(*listed)["versions"][0]["id"];
  const auto dest = dir.path() / "f.bin";
  auto temp = download_version_beside(base, account.token, id, version, dest, nullptr, std::nullopt, recorded_sleep());
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->move_onto(dest));
  EXPECT_EQ(testing::read_file(dest), "first");
}

// An object store that sends past the size the service announced (decoded, or on the wire as gzip
// of empty blocks), or stalls with a byte now and then: the download fails with its kind, soon,
// and leaves no partial file behind. A stall is tried again once, not until four attempts each
// waited out the idle limit.
TEST_F(Download, ABodyPastTheAnnouncedSizeOrOneThatStallsFailsAndLeavesNothing) {
  using Body = testing::HostileServer::Body;
  const testing::ShortRequestIdleLimit short_limit(std::chrono::seconds(1));
  const struct {
    const char* name;
    Body body;
    std::chrono::milliseconds pause;
    std::optional<std::uint64_t> announced;
    ErrorKind kind;
    std::vector<std::chrono::milliseconds> pauses;
  } cases[] = {{"endless, 5 bytes announced", Body::endless, std::chrono::seconds(3), 5, ErrorKind::server, {}},
               {"gzip of empty blocks, 5 bytes announced", Body::empty_gzip_blocks, std::chrono::milliseconds(10), 5,
                ErrorKind::server, {}},
               {"a byte every 3 s", Body::dribbling, std::chrono::seconds(3), std::nullopt, ErrorKind::network,
                ms({800})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pauses.clear();
    testing::HostileServer hostile(c.body, c.pause);
    const auto dest = dir.path() / "f.bin";
    const auto started = std::chrono::steady_clock::now();
    const auto downloaded =
        download_file(hostile.api_base(), account.token, "f", dest, nullptr, c.announced, recorded_sleep());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), c.kind);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_LT(hostile.body_bytes_sent(), 64u * 1024 * 1024);
  }
}

// The disk keeps its reserve whatever the service announces or sends: an announced size that does
// not fit above it is refused before the content is asked for, a download of unknown size stops
// at it, and so does one whose room another writer takes meanwhile. Each fails as a full disk
// does and leaves nothing behind.
TEST_F(Download, TheDiskKeepsItsReserve) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const struct {
    const char* name;
    std::uint64_t room;
    std::uint64_t later_room;
    std::optional<std::uint64_t> announced;
    std::uint64_t most_sent;
  } cases[] = {{"announced above the room", 2 * kMiB, 2 * kMiB, 3 * kMiB, 0},
               {"unknown size, without end", 3 * kMiB, 3 * kMiB, std::nullopt, 16 * kMiB},
               {"room taken by another writer meanwhile", 16 * kMiB, 0, 8 * kMiB, 16 * kMiB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HostileServer hostile(testing::HostileServer::Body::endless);
    const testing::FakeDisk disk(c.room, c.later_room);
    const auto dest = dir.path() / "f.bin";
    const auto temp = download_beside(hostile.api_base(), account.token, "f", dest, nullptr, c.announced, recorded_sleep());
    ASSERT_FALSE(temp);
    EXPECT_EQ(temp.error().kind, ErrorKind::io);
    EXPECT_EQ(temp.error().local_errno, ENOSPC);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_LE(hostile.body_bytes_sent(), c.most_sent);
  }
}

}  // namespace
}  // namespace lumen
