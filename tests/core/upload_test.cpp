// Single-request upload and the choice between one request and parts, against the stand-in.
#include "core/transfer/upload.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/api_call.hpp"
#include "core/hostile_server.hpp"
#include "core/transfer/download.hpp"
#include "core/transfer/replace.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

using testing::ms;

// Fixture whose upload records pauses and progress for each call, and whose downloaded fetches a
// file back into check/<id> to compare its bytes.
class Upload : public testing::ServiceTest {
 protected:
  std::expected<UploadedFile, ErrorKind> upload(const std::filesystem::path& path, std::string_view name,
                                                const std::optional<std::string>& folder = std::nullopt) {
    return upload_file(base, account.token, path, name, folder, recorded_progress(), recorded_sleep());
  }

  std::string downloaded(const std::string& id) {
    const auto dest = dir.path() / "check" / id;
    EXPECT_TRUE(download_file(base, account.token, id, dest, nullptr, std::nullopt));
    return testing::read_file(dest);
  }
};

// The grant body carries a null folderId, the MIME type taken from ".txt", the name and size 0.
// The confirmation repeats the folder and name and carries the string key that the grant returned.
TEST_F(Upload, EmptyFileReportsOnceAndSendsAnEmptyPut) {
  const auto uploaded = upload(file_with("empty.txt", ""), "empty.txt");
  ASSERT_TRUE(uploaded);
  EXPECT_FALSE(uploaded->id.empty());
  EXPECT_EQ(uploaded->size, 0U);
  EXPECT_EQ(calls, (testing::Calls{{0, 0}}));

  const auto grant = requests("POST", "/api/storage/upload-url");
  ASSERT_EQ(grant.size(), 1U);
  EXPECT_EQ(grant[0].json,
            (nlohmann::json{{"folderId", nullptr}, {"mimeType", "text/plain"}, {"name", "empty.txt"}, {"size", 0}}));
  const auto puts = object_puts();
  ASSERT_EQ(puts.size(), 1U);
  EXPECT_EQ(puts[0].header("content-length"), "0");
  const auto confirm = requests("POST", "/api/storage/confirm");
  ASSERT_EQ(confirm.size(), 1U);
  EXPECT_EQ(confirm[0].json["folderId"], nullptr);
  EXPECT_EQ(confirm[0].json["name"], "empty.txt");
  EXPECT_TRUE(confirm[0].json["key"].is_string());
}

// The uppercase ".JPG" still maps to image/jpeg. The PUT has an exact content-length and neither
// authorization nor expect headers.
TEST_F(Upload, StreamsThePutWithoutAuthorizationOrExpectAndReportsEveryRead) {
  const std::string bytes = testing::random_bytes(3'000'000, 1);
  const auto uploaded = upload(file_with("photo.JPG", bytes), "photo.JPG", std::nullopt);
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->size, bytes.size());

  const auto puts = object_puts();
  ASSERT_EQ(puts.size(), 1U);
  EXPECT_FALSE(puts[0].header("authorization"));
  EXPECT_FALSE(puts[0].header("expect"));
  EXPECT_EQ(puts[0].header("content-type"), "image/jpeg");
  EXPECT_EQ(puts[0].header("content-length"), std::to_string(bytes.size()));

  ASSERT_GE(calls.size(), 3U);
  // Progress rises strictly through the reads, then the full total is reported twice: once at the
  // last read and once more at the end.
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);
  EXPECT_EQ(calls[calls.size() - 2], testing::Call(bytes.size(), bytes.size()));
  EXPECT_EQ(calls.back(), calls[calls.size() - 2]);
  EXPECT_EQ(downloaded(uploaded->id), bytes);
}

// Two dropped PUTs, then a third that succeeds. Each retry reopens the file and sends it from the
// start, and the pauses follow the doubling from 800 ms.
TEST_F(Upload, PutRetriesReopenTheFileAndResendTheSameBytes) {
  const std::string bytes = testing::random_bytes(1'000'000, 2);
  // Each dropped attempt is held a moment first, so that it has read from the file before its
  // connection goes: dropped as its headers arrived, an attempt on a busy machine sometimes had
  // read nothing yet, and showed no start of its own.
  fault({{"origin", "object"}, {"method", "PUT"}, {"path", "*"}, {"delayMs", 100}, {"drop", true}, {"times", 2}});
  const auto uploaded = upload(file_with("a.bin", bytes), "a.bin");
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(pauses, ms({800, 1600}));
  EXPECT_EQ(object_puts().size(), 3U);
  // Every attempt counts from its own first read.
  int restarts = 0;
  // A restart shows as a report whose done count drops below the one before it.
  for (std::size_t i = 1; i < calls.size(); ++i) restarts += calls[i].first < calls[i - 1].first ? 1 : 0;
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(downloaded(uploaded->id), bytes);
}

// Four dropped PUTs use up the four attempts (three pauses), and the network error is returned
// without any confirmation being sent.
TEST_F(Upload, FourFailedPutsSendNoConfirm) {
  fault({{"origin", "object"}, {"method", "PUT"}, {"path", "*"}, {"drop", true}, {"times", 4}});
  EXPECT_EQ(upload(file_with("a.bin", "abc"), "a.bin").error(), ErrorKind::network);
  EXPECT_EQ(pauses, ms({800, 1600, 3200}));
  EXPECT_EQ(object_puts().size(), 4U);
  EXPECT_TRUE(requests("POST", "/api/storage/confirm").empty());
}

// A folder and a missing file both fail as io with an empty log, so no grant is requested.
TEST_F(Upload, LocalPathsThatAreNotReadableFilesGiveIoBeforeAnyRequest) {
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_EQ(upload(dir.path() / "folder", "folder").error(), ErrorKind::io);
  EXPECT_EQ(upload(dir.path() / "missing.txt", "missing.txt").error(), ErrorKind::io);
  EXPECT_TRUE(log().empty());
}

// A confirmation answering 201 with a numeric id or an array still succeeds, with an empty id. A
// body that is not JSON, or a grant reply holding only a key, gives server. None of these is tried
// again, so no pause is recorded.
TEST_F(Upload, ConfirmRepliesWithoutAStringIdStillSucceed) {
  const auto path = file_with("a.txt", "hello");
  for (const nlohmann::json& reply : {nlohmann::json{{"id", 42}}, nlohmann::json::array()}) {
    fault({{"path", "/api/storage/confirm"}, {"status", 201}, {"body", reply}});
    const auto uploaded = upload(path, "a.txt");
    ASSERT_TRUE(uploaded) << reply;
    EXPECT_EQ(uploaded->id, "") << reply;
  }
  fault({{"path", "/api/storage/confirm"}, {"status", 201}, {"body", "created"}});
  EXPECT_EQ(upload(path, "a.txt").error(), ErrorKind::server);
  fault({{"path", "/api/storage/upload-url"}, {"status", 200}, {"body", {{"key", "k"}}}});
  EXPECT_EQ(upload(path, "a.txt").error(), ErrorKind::server);
  EXPECT_TRUE(pauses.empty());
}

// The progress callback changes the file the first time it runs, after the first read of the PUT:
// it either appends four bytes or truncates the file to 1000. Either change gives io, with no
// retry and no confirmation.
TEST_F(Upload, FileThatChangesSizeDuringThePutIsNeverConfirmed) {
  for (const bool grow : {true, false}) {
    const auto path = file_with(grow ? "grow.bin" : "shrink.bin", testing::random_bytes(4'000'000, 3));
    bool changed = false;
    const ProgressFn change_once = [&](std::uint64_t, std::uint64_t) {
      if (changed) return;
      changed = true;
      if (grow) {
        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
      } else {
        std::filesystem::resize_file(path, 1000);
      }
    };
    EXPECT_EQ(upload_file(base, account.token, path, "x.bin", std::nullopt, change_once, recorded_sleep()).error(),
              ErrorKind::io)
        << (grow ? "grown" : "shrunk");
  }
  EXPECT_TRUE(requests("POST", "/api/storage/confirm").empty());
  EXPECT_TRUE(pauses.empty());
}

// 16,777,215 bytes go through one upload-url request. 16,777,216 bytes go through multipart create
// and complete, and the upload-url count stays at 1. Both files are sparse, made with resize_file.
TEST_F(Upload, SixteenMebibytesLessOneGoInOneRequestAndSixteenInParts) {
  const auto small = dir.path() / "small.bin";
  const auto large = dir.path() / "large.bin";
  std::ofstream(small, std::ios::binary).close();
  std::ofstream(large, std::ios::binary).close();
  std::filesystem::resize_file(small, 16'777'215);
  std::filesystem::resize_file(large, 16'777'216);

  ASSERT_TRUE(upload(small, "small.bin"));
  EXPECT_EQ(requests("POST", "/api/storage/upload-url").size(), 1U);
  EXPECT_TRUE(requests("POST", "/api/storage/multipart").empty());

  ASSERT_TRUE(upload(large, "large.bin"));
  EXPECT_EQ(requests("POST", "/api/storage/upload-url").size(), 1U);
  EXPECT_EQ(requests("POST", "/api/storage/multipart/create").size(), 1U);
  EXPECT_EQ(requests("POST", "/api/storage/multipart/complete").size(), 1U);
}

// An address call that answers a byte now and then, or an object store that takes the bytes and
// never answers: the upload or replacement fails once nothing has moved for the idle limit, and
// never hangs. A reply that began and then stalled is a broken reply (server), not sent again;
// one that never began is a lost connection (network), tried again and then given up.
TEST_F(Upload, AnAnswerThatStallsFailsTheUploadAndTheReplacement) {
  using Hostile = testing::HostileServer;
  // The idle limit is shortened to one second, so that a host stalling for three seconds trips it
  // quickly.
  const testing::ShortRequestIdleLimit short_limit(std::chrono::seconds(1));
  const auto path = file_with("slow.bin", "bytes");
  const struct {
    const char* name;
    Hostile::Stalling stalling;
    ErrorKind kind;
  } cases[] = {{"the address call dribbles", Hostile::Stalling::api, ErrorKind::server},
               {"the object store never answers", Hostile::Stalling::object, ErrorKind::network}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same host serves both the upload and the replacement. The replacement's id "f" matters
    // only as part of its request path.
    Hostile hostile(Hostile::Body::dribbling, std::chrono::seconds(3), c.stalling);
    // recorded_sleep only records pauses, so the network case's retries run back to back instead
    // of waiting.
    const auto uploaded = upload_file(hostile.api_base(), account.token, path, "slow.bin", std::nullopt, nullptr, recorded_sleep());
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error(), c.kind);
    const auto replaced = replace_file(hostile.api_base(), account.token, "f", path, "slow.bin", nullptr, recorded_sleep());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), c.kind);
  }
}

}  // namespace
}  // namespace lumen
