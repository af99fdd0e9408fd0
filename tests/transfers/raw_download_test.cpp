/*
 * Tests run_raw_download and the authed_download builder against the shared test service, a
 * loopback server that can hold its reply, a hostile server and a fake disk. Each fixture creates
 * an account and a folder named Docs, and the tests download its archive into a temporary folder.
 * They check three outcomes: what request went out, using the service's request log and fault
 * rules; whether the destination was replaced or kept; and whether any ".part" temporary file was
 * left behind. Failures must leave an existing destination untouched and no part file. Downloads
 * to the same real file run one after another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>

#include "core/api_call.hpp"
#include "core/fake_disk.hpp"
#include "core/hostile_server.hpp"
#include "core/http_client.hpp"
#include "core/loopback_server.hpp"
#include "platform/uuid.hpp"
#include "src/transfers/commands.hpp"
#include "src/transfers/raw_download.hpp"
#include "support/host_env.hpp"
#include "support/service.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// An unopened file gives an empty string, so a missing destination reads as "".
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The temporary files of downloads in `folder`, which each download names afresh.
std::vector<fs::path> part_files(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".part") found.push_back(entry.path());
  }
  return found;
}

class RawDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testing::test_service().api_base;
    account_ = testing::create_account();
    fs::create_directories(dir_);
    auto client = make_http_client();
    ASSERT_TRUE(client);
    // The folder is created with the account's bearer token. Its id feeds archive_path, so a
    // failure here stops the test before any download runs.
    auto created = fetch_body(*client, api_request(HttpMethod::post, base_, "/storage/folders",
                                                   bearer_value(account_.token), R"({"name":"Docs","parentId":null})"));
    ASSERT_TRUE(created);
    folder_id_ = nlohmann::json::parse(*created).at("id").get<std::string>();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string archive_path() const { return "/storage/folders/" + folder_id_ + "/download"; }
  std::vector<testing::LoggedRequest> my_requests() { return testing::request_log({.token = account_.token, .origin = ""}); }
  // The logged paths carry an "/api" prefix that the request paths lack. This matches by prefix
  // across every account's requests, not only this fixture's.
  std::vector<testing::LoggedRequest> requests_to(const std::string& path) {
    std::vector<testing::LoggedRequest> found;
    for (auto& entry : testing::request_log()) {
      if (entry.path.starts_with("/api" + path)) found.push_back(entry);
    }
    return found;
  }

  std::string base_;
  testing::Account account_;
  std::string folder_id_;
  // A fresh uuid per fixture gives each test its own folder under the system temp directory,
  // removed in TearDown.
  fs::path dir_ = fs::temp_directory_path() / ("lumen-raw-" + platform::uuid_v4());
};

TEST_F(RawDownloadTest, RelativePathCarriesTheTokenAndReplacesTheDestination) {
  const auto dest = dir_ / "Docs.zip";
  std::ofstream(dest) << "old";
  // A relative path is joined to base_ and given the bearer token. The "old" content must be
  // replaced, and a zip archive starts with "PK".
  auto done = run_raw_download(authed_download(base_, account_.token, archive_path(), "GET", std::nullopt, dest));
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(read(dest).starts_with("PK"));
  EXPECT_TRUE(part_files(dir_).empty());
  auto log = requests_to(archive_path());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].header("authorization"), "Bearer " + account_.token);
}

TEST_F(RawDownloadTest, MethodAndBodyRules) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    bool post;
    const char* sent_body;
  };
  // The method counts as POST only when it equals "post" in any letter case. "posts" and "" fall
  // back to GET with no body and no Content-Type, and a POST without a body sends "{}".
  const Case cases[] = {{"post", std::nullopt, true, "{}"},
                        {"PoSt", R"({"ids":[]})", true, R"({"ids":[]})"},
                        {"posts", std::nullopt, false, ""},
                        {"", std::nullopt, false, ""}};
  for (const auto& c : cases) {
    auto request = authed_download(base_, account_.token, "/storage/files/download-zip", c.method, c.body, "/d");
    EXPECT_EQ(request.post, c.post) << c.method;
    EXPECT_EQ(request.body, c.sent_body) << c.method;
    EXPECT_EQ(request.headers.contains("Content-Type"), c.post) << c.method;
    EXPECT_EQ(request.url, base_ + "/storage/files/download-zip");
  }
  EXPECT_EQ(authed_download(base_, "t", "HTTPS://x/y", "GET", std::nullopt, "/d").url, base_ + "HTTPS://x/y");
  const auto absolute_post = authed_download(base_, "t", "https://x/y", "POST", std::nullopt, "/d");
  EXPECT_EQ(absolute_post.url, "https://x/y");
  EXPECT_TRUE(absolute_post.post);
  // An absolute URL gets no Authorization header even with a token given.
  EXPECT_FALSE(absolute_post.headers.contains("Authorization"));
}

TEST_F(RawDownloadTest, AbsoluteUrlNeverCarriesTheTokenAndAFailureCreatesNothing) {
  const auto dest = dir_ / "out.zip";
  std::ofstream(dest) << "keep me";
  // The same archive reached by its full URL carries no token, so the service answers 401 and the
  // kept destination must stay as it was.
  auto refused = run_raw_download(authed_download(base_, account_.token, base_ + archive_path(), "GET",
                                                  std::nullopt, dest.string()));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("401"), std::string::npos) << refused.error();
  EXPECT_EQ(read(dest), "keep me");
  EXPECT_TRUE(part_files(dir_).empty());
  for (const auto& entry : requests_to(archive_path())) EXPECT_FALSE(entry.header("authorization")) << entry.path;

  auto missing = run_raw_download(
      authed_download(base_, account_.token, "/storage/folders/no-such-id/download", "GET", std::nullopt, dest));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
  EXPECT_EQ(read(dest), "keep me");
}

TEST_F(RawDownloadTest, AMissingFolderFailsWithTheSystemTextAfterTheAnswer) {
  auto failed = run_raw_download(authed_download(base_, account_.token, archive_path(), "GET", std::nullopt,
                                                 (dir_ / "absent" / "a.zip").string()));
  ASSERT_FALSE(failed);
  // The error is the system text for ENOENT with its number appended. The missing folder is not
  // created to make room for the file.
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

// Each try that fails, a retry's too, takes its temporary file with it.
TEST_F(RawDownloadTest, FailedTriesLeaveTheDestinationAndNoPartFile) {
  const auto dest = dir_ / "cut.zip";
  std::ofstream(dest) << "before";
  const std::pair<const char*, nlohmann::json> faults[] = {{"a cut body", {{"cutAfter", 10}}}, {"a failing status", {{"status", 500}}}};
  for (const auto& [what, fault] : faults) {
    // "times" is 2 so both attempts below hit the fault; update merges in the cut-body or status
    // key of each case.
    nlohmann::json rule = {{"token", account_.token}, {"path", "/api" + archive_path()}, {"times", 2}};
    rule.update(fault);
    testing::add_fault(rule);
    for (int attempt = 1; attempt <= 2; ++attempt) {
      EXPECT_FALSE(run_raw_download(authed_download(base_, account_.token, archive_path(), "GET", std::nullopt, dest)))
          << what << ", attempt " << attempt;
      EXPECT_EQ(read(dest), "before") << what;
      EXPECT_TRUE(part_files(dir_).empty()) << what << ", attempt " << attempt;
    }
  }
}

// The reply is held in mid-body, so the part file is looked at while the download writes it.
TEST_F(RawDownloadTest, ThePartFileIsTheUsersAloneWhileItFillsAndTheWholeBodyLands) {
  const std::string body(4096, 'z');
  std::promise<void> release;
  // The server sends 100 bytes and then waits on the shared future, so the part file exists while
  // the download is still writing it.
  testing::LoopbackServer host("HTTP/1.1 200 OK\r\nContent-Length: 4096\r\nConnection: close\r\n\r\n" + body,
                               testing::LoopbackServer::Hold{.after = 100, .release = release.get_future().share()});
  const auto dest = dir_ / "held.zip";
  auto download = std::async(std::launch::async, [&] {
    return run_raw_download(RawDownload{host.origin() + "/held", false, {}, {}, dest, std::nullopt});
  });
  EXPECT_TRUE(testing::eventually([&] { return !part_files(dir_).empty(); }));
  for (const auto& part : part_files(dir_)) {
    // The part file must have owner-only read and write permissions (0600) while it fills.
    EXPECT_EQ(static_cast<unsigned>(fs::status(part).permissions()), 0600u) << part;
  }
  // The release comes only after the checks; without it download.get() would wait on the held
  // reply.
  release.set_value();
  const auto done = download.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read(dest), body);
  EXPECT_TRUE(part_files(dir_).empty());
}

// Someone who can write into the destination's folder plants links under the names a download
// might use; the download writes only a file of its own and moves it into place.
TEST_F(RawDownloadTest, APlantedLinkBesideTheDestinationIsNeverFollowed) {
  const auto victim = dir_ / "victim.txt";
  std::ofstream(victim) << "precious";
  const auto dest = dir_ / "Docs.zip";
  // A link planted at dest plus ".part" points at the victim file. The download must neither write
  // through it nor remove it, so it stays a link afterwards.
  fs::create_symlink(victim, dest.string() + ".part");
  auto done = run_raw_download(authed_download(base_, account_.token, archive_path(), "GET", std::nullopt, dest));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read(victim), "precious");
  EXPECT_TRUE(read(dest).starts_with("PK"));
  EXPECT_TRUE(fs::is_symlink(dest.string() + ".part"));
}

TEST_F(RawDownloadTest, HeaderDownloadSendsExactlyTheGivenHeaders) {
  const auto dest = dir_ / "h.zip";
  // With no headers given, nothing adds the token, so the service refuses with 401.
  auto plain = run_raw_download(RawDownload{base_ + archive_path(), false, {}, {}, dest.string(), std::nullopt});
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().find("401"), std::string::npos);

  auto with_token = run_raw_download(
      RawDownload{base_ + archive_path(), false, {}, {{"Authorization", "Bearer " + account_.token}}, dest.string(), std::nullopt});
  ASSERT_TRUE(with_token) << with_token.error();
  EXPECT_TRUE(read(dest).starts_with("PK"));

  auto injected = run_raw_download(
      RawDownload{base_ + archive_path(), false, {}, {{"X-Note", "a\r\nAuthorization: x"}}, dest.string(), std::nullopt});
  EXPECT_FALSE(injected);
}

TEST_F(RawDownloadTest, HeaderDownloadSendsAnEmptyValueAsAnEmptyHeader) {
  const auto dest = dir_ / "e.zip";
  auto done = download_with_headers_to(
      base_ + archive_path(), {{"Authorization", "Bearer " + account_.token}, {"Accept", ""}, {"X-Empty", ""}},
      dest.string());
  ASSERT_TRUE(done) << done.error();
  const auto log = requests_to(archive_path());
  ASSERT_EQ(log.size(), 1u);
  // Empty values are still sent as headers that are present but empty; the log is read with
  // lowercase names.
  EXPECT_EQ(log[0].header("accept"), "");
  EXPECT_EQ(log[0].header("x-empty"), "");
}

// The first download's answer is held back; the second, to the same file under another name,
// must not go out before the first has ended.
TEST_F(RawDownloadTest, DownloadsToOneFileUnderTwoNamesRunOneAfterTheOther) {
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // Each pair names one real file two ways: once through a "." component and once through a
  // directory link.
  const std::pair<fs::path, fs::path> names[] = {{dir_ / "real" / "x.zip", dir_ / "real" / "." / "x.zip"},
                                                 {dir_ / "real" / "y.zip", dir_ / "link" / "y.zip"}};
  for (const auto& [first, second] : names) {
    SCOPED_TRACE(second.string());
    testing::reset_log();
    // The 1500 ms delay keeps the first reply pending while the second download is started.
    testing::add_fault({{"token", account_.token}, {"path", "/api" + archive_path()}, {"delayMs", 1500}});
    auto download = [&](const fs::path& dest) {
      return run_raw_download(authed_download(base_, account_.token, archive_path(), "GET", std::nullopt, dest));
    };
    auto held = std::async(std::launch::async, download, first);
    ASSERT_TRUE(testing::eventually([&] { return requests_to(archive_path()).size() == 1; }));
    auto waiting = std::async(std::launch::async, download, second);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Half a second after the second download starts, still only one request has reached the
    // service, so the second waits for the first to end.
    EXPECT_EQ(requests_to(archive_path()).size(), 1u);
    EXPECT_TRUE(held.get());
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(requests_to(archive_path()).size(), 2u);
  }
}

TEST_F(RawDownloadTest, ConcurrentDownloadsToOneDestinationEndWithAWholeFile) {
  const auto dest = dir_ / "same.zip";
  std::vector<std::thread> threads;
  std::atomic<int> succeeded = 0;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (run_raw_download(authed_download(base_, account_.token, archive_path(), "GET", std::nullopt, dest))) {
        ++succeeded;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All four must succeed; the file left at the destination must be one complete archive, not
  // bytes interleaved from several downloads.
  EXPECT_EQ(succeeded.load(), 4);
  const auto content = read(dest);
  EXPECT_TRUE(content.starts_with("PK"));
  EXPECT_NE(content.find("PK\x05\x06"), std::string::npos);  // the archive's end record is there
}

// A body past the size the caller gave, or one that stalls with a byte now and then, fails
// the download soon and leaves neither the destination nor a partial file.
TEST_F(RawDownloadTest, ABodyPastItsSizeOrOneThatStallsFailsAndLeavesNothing) {
  using Body = testing::HostileServer::Body;
  // A 1 second idle limit makes the 3 second gaps of the dribbling body count as a stall.
  const testing::ShortRequestIdleLimit short_limit(std::chrono::seconds(1));
  const struct {
    const char* name;
    Body body;
    std::optional<std::uint64_t> size;
  } cases[] = {{"endless, 5 bytes given", Body::endless, 5}, {"a byte every 3 s", Body::dribbling, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HostileServer hostile(c.body, std::chrono::seconds(3));
    const fs::path dest = dir_ / "out.bin";
    RawDownload download{hostile.origin() + "/object", false, {}, {}, dest.string(), std::nullopt};
    // The endless body passes the 5 bytes given as max_bytes, so the download must stop there.
    download.max_bytes = c.size;
    EXPECT_FALSE(run_raw_download(download));
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(part_files(dir_).empty());
    // The download stops reading well before 64 MiB of body, in both cases.
    EXPECT_LT(hostile.body_bytes_sent(), 64u * 1024 * 1024);
  }
}

// A folder's archive keeps the disk's reserve as every download does: a size given that does not
// fit above it is refused before the request, and an archive of unknown size stops at it. Both
// fail with the text of a full disk and leave nothing behind.
TEST_F(RawDownloadTest, AnArchiveKeepsTheDisksReserve) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const struct {
    const char* name;
    std::optional<std::uint64_t> size;
    std::uint64_t most_sent;
  } cases[] = {{"size given above the room", 3 * kMiB, 0}, {"unknown size, without end", std::nullopt, 16 * kMiB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HostileServer hostile(testing::HostileServer::Body::endless);
    // The fake disk offers 2 MiB, so a given size of 3 MiB cannot fit.
    const testing::FakeDisk disk(2 * kMiB);
    const fs::path dest = dir_ / "archive.zip";
    RawDownload download{hostile.origin() + "/object", false, {}, {}, dest.string(), c.size};
    const auto done = run_raw_download(download);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "No space left on device (os error 28)");
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(part_files(dir_).empty());
    // most_sent is 0 for the refused size, proving no body was fetched, and at most 16 MiB for the
    // unknown size before the disk check stops it.
    EXPECT_LE(hostile.body_bytes_sent(), c.most_sent);
  }
}

}  // namespace
}  // namespace lumen
