// Uploads in parts against the stand-in: the server's layout, resuming, sign and layout faults.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/transfer/download.hpp"
#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

using testing::ms;

// Twenty million bytes cut at the part size below give three parts: 8,388,608 + 8,388,608 +
// 3,222,784.
constexpr std::uint64_t kSize = 20'000'000;
// The part size in the server's default layout, as the expected PUT lengths show.
constexpr std::uint64_t kPart = 8'388'608;

// Each test starts from a fresh 20,000,000-byte file of random contents at video.mp4. The contents
// are kept in `bytes` so that a download can be compared with them.
class Multipart : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    bytes = testing::random_bytes(kSize, 7);
    path = file_with("video.mp4", bytes);
  }

  // Every upload goes through the recorded progress and sleep functions, so tests can compare
  // `calls` (done, total pairs) and `pauses` afterwards.
  std::expected<UploadedFile, ErrorKind> upload(const std::string& name = "video.mp4") {
    return upload_file(base, account.token, path, name, std::nullopt, recorded_progress(), recorded_sleep());
  }

  // Folder where an unfinished upload leaves its local record of the file.
  std::filesystem::path resume_records() const { return data_home() / "Lumenhold Drive" / "upload-resume"; }

  // A directory that cannot be opened, including one that is gone, counts as zero records. So the
  // check after a finished upload holds whether the folder was emptied or removed.
  std::size_t resume_record_count() const {
    std::error_code missing;
    const std::filesystem::directory_iterator records(resume_records(), missing);
    return missing ? 0 : static_cast<std::size_t>(std::distance(records, std::filesystem::directory_iterator()));
  }

  // Downloads the item to back.bin and returns its contents; a failed download is flagged here
  // rather than stopping the test.
  std::string downloaded(const std::string& id) {
    const auto dest = dir.path() / "back.bin";
    EXPECT_TRUE(download_file(base, account.token, id, dest, nullptr, std::nullopt));
    return testing::read_file(dest);
  }

  // Content-Length of each part PUT in the order sent, with "?" where the header is missing, so a
  // retry shows as a repeated length.
  std::vector<std::string> put_lengths() {
    std::vector<std::string> lengths;
    for (const auto& put : object_puts()) lengths.push_back(put.header("content-length").value_or("?"));
    return lengths;
  }

  // One entry per sign call, holding the partNumbers it asked for; three calls for parts 1, 2 and
  // 3 read {1}, {2}, {3}.
  std::vector<nlohmann::json> signed_numbers() {
    std::vector<nlohmann::json> numbers;
    for (const auto& sign : requests("POST", "/api/storage/multipart/sign"))
      numbers.push_back(sign.json["partNumbers"]);
    return numbers;
  }

  std::string bytes;
  std::filesystem::path path;
};

TEST_F(Multipart, SendsTheServersLayoutAndAssemblesTheFile) {
  const auto uploaded = upload();
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->size, kSize);
  EXPECT_FALSE(uploaded->id.empty());
  // Progress after each part: 8,388,608, then 16,777,216, then 20,000,000, and 20,000,000 once
  // more.
  EXPECT_EQ(calls, (testing::Calls{{kPart, kSize}, {2 * kPart, kSize}, {kSize, kSize}, {kSize, kSize}}));
  EXPECT_EQ(put_lengths(), (std::vector<std::string>{"8388608", "8388608", "3222784"}));
  EXPECT_EQ(signed_numbers(), (std::vector<nlohmann::json>{{1}, {2}, {3}}));
  // Part PUTs go to the signed URLs bare, with no authorization header and no content type.
  for (const auto& put : object_puts()) {
    EXPECT_FALSE(put.header("authorization"));
    EXPECT_FALSE(put.header("content-type"));
  }

  const auto create = requests("POST", "/api/storage/multipart/create");
  ASSERT_EQ(create.size(), 1U);
  // No folder was given, so folderId is null; the type follows the .mp4 name.
  EXPECT_EQ(create[0].json,
            (nlohmann::json{{"folderId", nullptr}, {"mimeType", "video/mp4"}, {"name", "video.mp4"}, {"size", kSize}}));
  const auto complete = requests("POST", "/api/storage/multipart/complete");
  ASSERT_EQ(complete.size(), 1U);
  EXPECT_EQ(complete[0].json.size(), 4U);
  EXPECT_EQ(complete[0].json["folderId"], nullptr);

  const auto dest = dir.path() / "back.mp4";
  ASSERT_TRUE(download_file(base, account.token, uploaded->id, dest, nullptr, std::nullopt));
  EXPECT_EQ(testing::read_file(dest), bytes);
}

TEST_F(Multipart, ResumeSkipsThePartsTheServerHolds) {
  // skip 2 lets the first two part PUTs through and answers the third with 500. The first run
  // stops with two progress reports, and parts 1 and 2 are held by the server.
  fault({{"origin", "object"}, {"method", "PUT"}, {"path", "*"}, {"skip", 2}, {"status", 500}, {"body", "boom"}});
  EXPECT_EQ(upload().error(), ErrorKind::server);
  EXPECT_EQ(calls, (testing::Calls{{kPart, kSize}, {2 * kPart, kSize}}));

  // Clearing the log and `calls` leaves only the second run in view.
  testing::reset_log();
  calls.clear();
  const auto uploaded = upload();
  ASSERT_TRUE(uploaded);
  // Only part 3 is signed and sent, yet progress still passes through both held parts.
  EXPECT_EQ(signed_numbers(), (std::vector<nlohmann::json>{{3}}));
  EXPECT_EQ(put_lengths(), (std::vector<std::string>{"3222784"}));
  EXPECT_EQ(calls, (testing::Calls{{kPart, kSize}, {2 * kPart, kSize}, {kSize, kSize}, {kSize, kSize}}));
  const auto dest = dir.path() / "back.mp4";
  ASSERT_TRUE(download_file(base, account.token, uploaded->id, dest, nullptr, std::nullopt));
  EXPECT_EQ(testing::read_file(dest), bytes);
}

// The server still holds parts 1 and 2 of an upload that broke off and hands the same upload out
// again; which parts the next call may skip is up to the local record of the file.
TEST_F(Multipart, HeldPartsAreSkippedOnlyWhileTheRecordShowsTheFileUnchanged) {
  const std::string edited = testing::random_bytes(kSize, 8);
  // `content` refers to the bytes the finished upload must hold: the original file or the edited
  // one.
  struct Case {
    const char* name;
    std::function<void()> after_the_break;
    std::vector<nlohmann::json> signed_again;
    const std::string& content;
  };
  const Case cases[] = {
      {"unchanged.mp4", [] {}, {{3}}, bytes},
      {"edited.mp4", [&] { testing::write_file(path, edited); }, {{1}, {2}, {3}}, edited},
      {"unrecorded.mp4", [&] { std::filesystem::remove_all(resume_records()); }, {{1}, {2}, {3}}, bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the original contents, since the edited case leaves other bytes
    // behind.
    testing::write_file(path, bytes);
    fault({{"origin", "object"}, {"method", "PUT"}, {"path", "*"}, {"skip", 2}, {"status", 500}, {"body", "boom"}});
    ASSERT_EQ(upload(c.name).error(), ErrorKind::server);
    // Runs between the failed upload and the resumed one: nothing, a rewrite of the file, or
    // removal of every record.
    c.after_the_break();

    testing::reset_log();
    const auto uploaded = upload(c.name);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(signed_numbers(), c.signed_again);
    EXPECT_TRUE(downloaded(uploaded->id) == c.content);
    // A finished upload leaves no record behind in any of the cases.
    EXPECT_EQ(resume_record_count(), 0U);
  }
}

// Records of uploads that never finished go once they are a week old; younger ones may still be
// resumed, and files that are no records are left alone.
TEST_F(Multipart, AStartingUploadRemovesRecordsLeftOverForAWeek) {
  const auto now = std::filesystem::file_time_type::clock::now();
  // Writes a file shaped like a record and backdates its modification time by `age`.
  const auto planted = [&](const std::string& name, std::chrono::hours age) {
    const auto file = resume_records() / name;
    testing::write_file(file, R"({"inode":1,"mtimeNs":1,"size":1})");
    std::filesystem::last_write_time(file, now - age);
    return file;
  };
  std::filesystem::create_directories(resume_records());
  // Eight days old, so past the week and expected gone. Unlike notes.txt, which is thirty days old
  // yet kept, it has the 32-character .json name of a record.
  const auto stale = planted(std::string(32, 'a') + ".json", std::chrono::hours(24 * 8));
  const auto recent = planted(std::string(32, 'b') + ".json", std::chrono::hours(24 * 6));
  const auto other = planted("notes.txt", std::chrono::hours(24 * 30));

  ASSERT_TRUE(upload());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// Part 1 takes all but the last 1,000 bytes, so part 2 is on the wire at once, on the connection
// that part 1 left open.
TEST_F(Multipart, APartPutWhoseReusedConnectionDiesIsOneAttempt) {
  // A layout of 19,999,000 + 1,000 bytes: part 1 takes almost everything, so part 2 follows at
  // once on the same connection.
  fault({{"path", "/api/storage/multipart/create"}, {"partSize", kSize - 1000}, {"partCount", 2}});
  // skip 1 lets part 1 through; the next four PUTs, all of part 2, are dropped unanswered.
  fault({{"origin", "object"}, {"method", "PUT"}, {"path", "*"}, {"skip", 1}, {"drop", true}, {"times", 4}});
  EXPECT_EQ(upload().error(), ErrorKind::network);
  // Four attempts at part 2 with three pauses between them, doubling from 800 ms. The drop on the
  // reused connection counts as an attempt.
  EXPECT_EQ(pauses, ms({800, 1600, 3200}));
  EXPECT_EQ(put_lengths(), (std::vector<std::string>{std::to_string(kSize - 1000), "1000", "1000", "1000", "1000"}));
}

TEST_F(Multipart, PartPutRetriesSendTheSameBytes) {
  // The first three PUTs, all of part 1, are dropped and the fourth succeeds. So 8,388,608 appears
  // five times: four tries of part 1, then part 2.
  fault({{"origin", "object"}, {"method", "PUT"}, {"path", "*"}, {"drop", true}, {"times", 3}});
  const auto uploaded = upload();
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(pauses, ms({800, 1600, 3200}));
  EXPECT_EQ(put_lengths(),
            (std::vector<std::string>{"8388608", "8388608", "8388608", "8388608", "8388608", "3222784"}));
  const auto dest = dir.path() / "back.mp4";
  ASSERT_TRUE(download_file(base, account.token, uploaded->id, dest, nullptr, std::nullopt));
  // A matching download shows that each retry sent the same bytes.
  EXPECT_EQ(testing::read_file(dest), bytes);
}

TEST_F(Multipart, StatusFailureIsIgnoredAndEverySignStepDecides) {
  // A 401 on the status call does not stop the upload; signing still starts from part 1.
  fault({{"path", "/api/storage/multipart/status"}, {"status", 401}});
  // The first sign call passes; the second gets 201 with an empty list. That ends the upload as a
  // server error after one part.
  fault({{"path", "/api/storage/multipart/sign"},
         {"skip", 1},
         {"status", 201},
         {"body", {{"urls", nlohmann::json::array()}}}});
  EXPECT_EQ(upload().error(), ErrorKind::server);
  EXPECT_EQ(signed_numbers(), (std::vector<nlohmann::json>{{1}, {2}}));
  EXPECT_EQ(put_lengths(), (std::vector<std::string>{"8388608"}));
  EXPECT_EQ(calls, (testing::Calls{{kPart, kSize}}));
  EXPECT_TRUE(requests("POST", "/api/storage/multipart/complete").empty());
}

TEST_F(Multipart, LayoutThatLeavesBytesOutIsRefusedBeforeAnyPart) {
  // 16,777,216 bytes in two parts, or zero bytes in five, both fall short of 20,000,000. Each is
  // refused before anything is signed, sent or reported.
  for (const auto& [part_size, part_count] : {std::pair{kPart, 2}, std::pair{std::uint64_t{0}, 5}}) {
    fault({{"path", "/api/storage/multipart/create"}, {"partSize", part_size}, {"partCount", part_count}});
    EXPECT_EQ(upload().error(), ErrorKind::server) << part_size << " x " << part_count;
  }
  EXPECT_TRUE(requests("POST", "/api/storage/multipart/sign").empty());
  EXPECT_TRUE(object_puts().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Multipart, FileThatGrowsDuringTheUploadIsNotCompleted) {
  const ProgressFn grow = [&](std::uint64_t done, std::uint64_t) {
    // After the first part the file grows by four bytes; the upload then fails with ErrorKind::io
    // and never sends the complete call.
    if (done == kPart) std::ofstream(path, std::ios::binary | std::ios::app) << "more";
  };
  EXPECT_EQ(upload_file(base, account.token, path, "video.mp4", std::nullopt, grow, recorded_sleep()).error(),
            ErrorKind::io);
  EXPECT_TRUE(requests("POST", "/api/storage/multipart/complete").empty());
}

}  // namespace
}  // namespace lumen
