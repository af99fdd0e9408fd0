// Content replacement against the stand-in.
#include "core/transfer/replace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/api_call.hpp"
#include "core/transfer/download.hpp"
#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

// Fixture whose existing_file uploads a three-byte file through the normal upload path and then
// clears the request log, so each test's assertions see only the replacement's own requests. If
// the upload fails, the EXPECT has already recorded the failure and the id returned is empty.
class Replace : public testing::ServiceTest {
 protected:
  std::string existing_file() {
    const auto uploaded =
        upload_file(base, account.token, file_with("old.txt", "old"), "old.txt", std::nullopt, nullptr);
    EXPECT_TRUE(uploaded);
    // Without this reset the upload's grant and confirm calls would also appear in log("api"), and
    // the count of exactly two calls below would not hold.
    testing::reset_log();
    return uploaded ? uploaded->id : "";
  }
};

// 20 * 1024 * 1024 = 20,971,520 bytes go in a single PUT, while an upload switches to parts from
// 16,777,216 bytes on, so a replacement is never split into parts.
TEST_F(Replace, SendsTwentyMebibytesInOnePut) {
  const std::string id = existing_file();
  const std::string bytes = testing::random_bytes(20 * 1024 * 1024, 11);
  ASSERT_TRUE(replace_file(base, account.token, id, file_with("new.pdf", bytes), "new.pdf", recorded_progress(),
                           recorded_sleep()));

  const auto api = log("api");
  // Exactly two API calls are made, the grant (replace-url) and the confirmation
  // (replace-confirm), with nothing else in between.
  ASSERT_EQ(api.size(), 2U);
  EXPECT_EQ(api[0].path, "/api/storage/files/" + id + "/replace-url");
  // The grant body carries the MIME type taken from the ".pdf" name and the byte count, and no
  // file name.
  EXPECT_EQ(api[0].json, (nlohmann::json{{"mimeType", "application/pdf"}, {"size", bytes.size()}}));
  EXPECT_EQ(api[1].path, "/api/storage/files/" + id + "/replace-confirm");
  // The confirmation body has exactly one field; the test does not pin down its name.
  EXPECT_EQ(api[1].json.size(), 1U);
  const auto puts = object_puts();
  ASSERT_EQ(puts.size(), 1U);
  EXPECT_EQ(puts[0].header("content-length"), std::to_string(bytes.size()));
  EXPECT_EQ(puts[0].header("content-type"), "application/pdf");
  // The PUT goes to a presigned address, so the account's bearer token must not travel with it.
  EXPECT_FALSE(puts[0].header("authorization"));
  ASSERT_GE(calls.size(), 2U);
  // The last progress report is the whole size over the whole size.
  EXPECT_EQ(calls.back(), testing::Call(bytes.size(), bytes.size()));

  const auto dest = dir.path() / "back";
  // Downloading the file back proves that the stored content is the new bytes.
  ASSERT_TRUE(download_file(base, account.token, id, dest, nullptr, std::nullopt));
  EXPECT_EQ(testing::read_file(dest), bytes);
}

// 5 * 1024^3 = 5,368,709,120 bytes, so 5,368,709,121 is one byte over the limit. resize_file makes
// the file sparse, so it takes no disk space, and the size check comes before any request: the log
// stays empty and progress is never reported.
TEST_F(Replace, MoreThanFiveGibibytesIsTooLargeBeforeAnyRequest) {
  const auto sparse = dir.path() / "sparse.bin";
  std::ofstream(sparse, std::ios::binary).close();
  std::filesystem::resize_file(sparse, 5'368'709'121);
  EXPECT_EQ(replace_file(base, account.token, "f1", sparse, "sparse.bin", recorded_progress()).error(),
            ErrorKind::too_large);
  // A folder passed as the source gives io, also before any request, so the id "f1" is never sent.
  EXPECT_EQ(replace_file(base, account.token, "f1", dir.path(), "folder", nullptr).error(), ErrorKind::io);
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(calls.empty());
}

// A file deleted in the cloud while this computer changed it is told apart from other failures:
// its content must be sent again as a new file. A 404 from the object store is no such news.
TEST_F(Replace, AFileGoneFromTheCloudIsNotFoundAndOtherFailuresKeepTheirKind) {
  struct Case {
    const char* name;
    bool deleted;
    nlohmann::json fault;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"deleted before the grant", true, nullptr, ErrorKind::not_found},
      {"deleted before the confirmation", false,
       {{"path", "/api/storage/files/*/replace-confirm"}, {"status", 404}, {"body", {{"error", "File not found"}}}},
       ErrorKind::not_found},
      {"object store 404", false, {{"origin", "object"}, {"method", "PUT"}, {"path", "*"}, {"status", 404}},
       ErrorKind::server},
      {"grant 500", false, {{"path", "/api/storage/files/*/replace-url"}, {"status", 500}}, ErrorKind::server},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = existing_file();
    // The file is deleted through the API before the replacement starts, so the grant itself meets
    // a file that is already gone.
    if (c.deleted) {
      auto client = make_http_client();
      ASSERT_TRUE(client);
      ASSERT_TRUE(send_unread(*client, api_request(HttpMethod::delete_, base, "/storage/files/" + id,
                                                   bearer_value(account.token))));
    }
    // The fixture adds this account's token to each rule, so a fault touches only this test's
    // requests.
    if (!c.fault.is_null()) fault(c.fault);
    const auto replaced = replace_file(base, account.token, id, file_with("new.txt", "new"), "new.txt", nullptr);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(error_kind_name(replaced.error()), error_kind_name(c.kind));
  }
}

// A confirmation that answers 200 with a body that is not JSON still counts as success. An empty
// file gives exactly one progress report, (0, 0), and a PUT of length 0.
TEST_F(Replace, EmptyFileAndAnyConfirmBody) {
  const std::string id = existing_file();
  fault({{"path", "/api/storage/files/*/replace-confirm"}, {"status", 200}, {"body", "not json"}});
  ASSERT_TRUE(replace_file(base, account.token, id, file_with("empty", ""), "empty", recorded_progress()));
  EXPECT_EQ(calls, (testing::Calls{{0, 0}}));
  EXPECT_EQ(object_puts().at(0).header("content-length"), "0");
}

}  // namespace
}  // namespace lumen
