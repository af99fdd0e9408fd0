// Content replacement against the stand-in.
#include "core/transfer/replace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/transfer/download.hpp"
#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

class Replace : public testing::ServiceTest {
 protected:
  std::string existing_file() {
    const auto uploaded =
        upload_file(base, account.token, file_with("old.txt", "old"), "old.txt", std::nullopt, nullptr);
    EXPECT_TRUE(uploaded);
    testing::reset_log();
    return uploaded ? uploaded->id : "";
  }
};

TEST_F(Replace, SendsTwentyMebibytesInOnePut) {
  const std::string id = existing_file();
  const std::string bytes = testing::random_bytes(20 * 1024 * 1024, 11);
  ASSERT_TRUE(replace_file(base, account.token, id, file_with("new.pdf", bytes), "new.pdf", recorded_progress(),
                           recorded_sleep()));

  const auto api = log("api");
  ASSERT_EQ(api.size(), 2U);
  EXPECT_EQ(api[0].path, "/api/storage/files/" + id + "/replace-url");
  EXPECT_EQ(api[0].json, (nlohmann::json{{"mimeType", "application/pdf"}, {"size", bytes.size()}}));
  EXPECT_EQ(api[1].path, "/api/storage/files/" + id + "/replace-confirm");
  EXPECT_EQ(api[1].json.size(), 1U);
  const auto puts = object_puts();
  ASSERT_EQ(puts.size(), 1U);
  EXPECT_EQ(puts[0].header("content-length"), std::to_string(bytes.size()));
  EXPECT_EQ(puts[0].header("content-type"), "application/pdf");
  EXPECT_FALSE(puts[0].header("authorization"));
  ASSERT_GE(calls.size(), 2U);
  EXPECT_EQ(calls.back(), testing::Call(bytes.size(), bytes.size()));

  const auto dest = dir.path() / "back";
  ASSERT_TRUE(download_file(base, account.token, id, dest, nullptr));
  EXPECT_EQ(testing::read_file(dest), bytes);
}

TEST_F(Replace, MoreThanFiveGibibytesIsTooLargeBeforeAnyRequest) {
  const auto sparse = dir.path() / "sparse.bin";
  std::ofstream(sparse, std::ios::binary).close();
  std::filesystem::resize_file(sparse, 5'368'709'121);
  EXPECT_EQ(replace_file(base, account.token, "f1", sparse, "sparse.bin", recorded_progress()).error(),
            ErrorKind::too_large);
  EXPECT_EQ(replace_file(base, account.token, "f1", dir.path(), "folder", nullptr).error(), ErrorKind::io);
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Replace, EmptyFileAndAnyConfirmBody) {
  const std::string id = existing_file();
  fault({{"path", "/api/storage/files/*/replace-confirm"}, {"status", 200}, {"body", "not json"}});
  ASSERT_TRUE(replace_file(base, account.token, id, file_with("empty", ""), "empty", recorded_progress()));
  EXPECT_EQ(calls, (testing::Calls{{0, 0}}));
  EXPECT_EQ(object_puts().at(0).header("content-length"), "0");
}

}  // namespace
}  // namespace lumen
