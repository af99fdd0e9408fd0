/*
 * Checks the record decoders against a table of bodies, each run through one decoder as a
 * yes-or-no test. The table fixes which JSON they take: member order, unknown and repeated
 * members, letter case, null, number forms, integer bounds, trailing text and invalid UTF-8. A
 * second test puts each unreadable change between two good ones to show that only that change
 * leaves a changes page. The last two tests fix the error kind of a refusal and the values a
 * decoder keeps, such as null against absent members and the largest 64-bit size.
 */
#include "core/records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lumen {
namespace {

using Decoder = std::function<bool(std::string_view)>;

// Turns any decoder whose result has has_value() into a bool over the body, so decoders of
// different record types share one table; the decoder is captured by value.
template <class Decode>
Decoder accepts(Decode decode) {
  return [decode](std::string_view body) { return decode(body).has_value(); };
}

// `ok` is whether `decode` should accept `body`.
struct DecodeCase {
  const char* name;
  Decoder decode;
  std::string body;
  bool ok;
};

TEST(RecordDecoders, AcceptValidRecordsAndRefuseBrokenOnes) {
  const auto upload = accepts(decode_upload_url);
  const auto create = accepts(decode_multipart_create);
  const auto status = accepts(decode_multipart_status);
  const auto sign = accepts(decode_sign_parts_resp);
  const auto download = accepts(decode_download_url);
  const auto page = accepts(decode_changes_page);
  const auto folder = accepts(decode_folder_rec);
  const auto browse = accepts(decode_browse_resp);
  // A well-formed change for the one changes page in the table that holds an entry.
  const std::string change = R"({"type":"file","op":"upsert","id":"1","parentId":"p","name":"n","size":3})";
  // A repeated known member is refused, but a repeated unknown one is skipped. Numbers must be
  // plain non-negative integers, so 5.0, 1e3 and -1 fail. partCount takes up to 4,294,967,295 and
  // refuses one more; partSize refuses one past the 64-bit range. Whitespace may follow the value,
  // but other text, a second value or a cut-off body fails. Null is refused for required text and
  // lists, while nextCursor may be null or absent.
  const DecodeCase cases[] = {
      {"UploadUrl valid, members in any order, unknown skipped", upload,
       R"( {"url":"u","x":[1,{"a":null}],"key":"k"} )", true},
      {"UploadUrl missing url", upload, R"({"key":"k"})", false},
      {"UploadUrl number for text", upload, R"({"key":1,"url":"u"})", false},
      {"UploadUrl key twice", upload, R"({"key":"k","url":"u","key":"k"})", false},
      {"UploadUrl unknown member twice", upload, R"({"key":"k","url":"u","x":1,"x":2})", true},
      {"UploadUrl key in other case", upload, R"({"Key":"k","url":"u"})", false},
      {"UploadUrl null for required text", upload, R"({"key":null,"url":"u"})", false},
      {"UploadUrl trailing garbage", upload, R"({"key":"k","url":"u"} x)", false},
      {"UploadUrl two values", upload, R"({"key":"k","url":"u"}{})", false},
      {"UploadUrl cut off", upload, R"({"key":"k","url":"u")", false},
      {"UploadUrl not an object", upload, R"(["k","u"])", false},
      {"UploadUrl empty body", upload, "", false},
      {"MultipartCreate valid, partSize 0", create,
       R"({"key":"k","uploadId":"u","partSize":0,"partCount":4294967295})", true},
      {"MultipartCreate partCount above u32", create,
       R"({"key":"k","uploadId":"u","partSize":1,"partCount":4294967296})", false},
      {"MultipartCreate fraction", create, R"({"key":"k","uploadId":"u","partSize":5.0,"partCount":1})", false},
      {"MultipartCreate exponent", create, R"({"key":"k","uploadId":"u","partSize":1e3,"partCount":1})", false},
      {"MultipartCreate negative", create, R"({"key":"k","uploadId":"u","partSize":-1,"partCount":1})", false},
      {"MultipartCreate above u64", create,
       R"({"key":"k","uploadId":"u","partSize":18446744073709551616,"partCount":1})", false},
      {"MultipartCreate missing partCount", create, R"({"key":"k","uploadId":"u","partSize":1})", false},
      {"MultipartStatus empty object", status, "{}", true},
      {"MultipartStatus null list", status, R"({"parts":null})", false},
      {"MultipartStatus string element", status, R"({"parts":[1,"2"]})", false},
      {"MultipartStatus trailing garbage", status, R"({"parts":[]}])", false},
      {"SignPartsResp empty list", sign, R"({"urls":[]})", true},
      {"SignPartsResp missing list", sign, "{}", false},
      {"SignPartsResp element without url", sign, R"({"urls":[{"partNumber":1}]})", false},
      {"SignPartsResp element with wrong type", sign, R"({"urls":[{"partNumber":"1","url":"u"}]})", false},
      {"DownloadUrl valid", download, "{\"url\":\"u\"}\r\n\t ", true},
      {"DownloadUrl missing", download, R"({"href":"u"})", false},
      {"DownloadUrl trailing garbage", download, R"({"url":"u"}null)", false},
      {"ChangesPage valid, cursor missing", page, R"({"changes":[)" + change + R"(],"hasMore":false})", true},
      {"ChangesPage cursor null", page, R"({"changes":[],"nextCursor":null,"hasMore":true})", true},
      {"ChangesPage without hasMore", page, R"({"changes":[]})", false},
      {"ChangesPage without changes", page, R"({"hasMore":false})", false},
      {"ChangesPage hasMore as string", page, R"({"changes":[],"hasMore":"true"})", false},
      {"ChangesPage changes not a list", page, R"({"changes":{},"hasMore":false})", false},
      {"ChangesPage cursor a number", page, R"({"changes":[],"nextCursor":1,"hasMore":true})", false},
      {"ChangesPage trailing garbage", page, R"({"changes":[],"hasMore":false},)", false},
      {"FolderRec valid", folder, R"({"id":"1","name":""})", true},
      {"FolderRec missing name", folder, R"({"id":"1"})", false},
      {"FolderRec trailing garbage", folder, R"({"id":"1","name":"n"} 0)", false},
      {"BrowseResp empty object", browse, "{}", true},
      {"BrowseResp other members skipped", browse, R"({"files":[{"x":1}],"folders":[{"id":"1","name":"a"}]})", true},
      {"BrowseResp folder of wrong type", browse, R"({"folders":[{"id":1,"name":"a"}]})", false},
      {"BrowseResp folders null", browse, R"({"folders":null})", false},
      {"BrowseResp trailing garbage", browse, R"({"folders":[]}x)", false},
      {"invalid UTF-8 inside a string", upload, "{\"key\":\"\xFF\",\"url\":\"u\"}", false},
  };
  // The case name goes with each failure, so the broken row can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(c.decode(c.body), c.ok) << c.name;
  }
}

// One change the drive cannot read is one item left out, as the window's listings leave it out;
// the page and its other changes stay.
TEST(RecordDecoders, AChangesPageLeavesOutOnlyTheChangesItCannotRead) {
  // good_b is a folder with size null and an unknown member holding 1e400, a number out of any
  // range. It is still kept, so unknown members are not range-checked.
  const std::string good_a = R"({"type":"file","op":"upsert","id":"a","parentId":null,"name":"a","size":1})";
  const std::string good_b = R"({"type":"folder","op":"upsert","id":"b","name":"b","size":null,"x":[1e400,"1e400\\"]})";
  // Each bad change breaks one rule. The size may be past 64 bits, in exponent or fraction form,
  // negative (even -0), null for a file, or text. Other entries lack a name, repeat parentId, have
  // a numeric id, or are no object at all.
  for (const std::string& bad : std::vector<std::string>{
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":1000000000000000000000000000000})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":1e30})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":1e400})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":-1e400})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":)" + std::string(400, '9') + "}",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":null})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":-0})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":-1})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":1.5})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","size":"3"})",
           R"({"type":"file","op":"upsert","id":"1"})",
           R"({"type":"file","op":"upsert","id":"1","name":"n","parentId":"a","parentId":"b"})",
           R"({"type":"file","op":"upsert","id":1,"name":"n"})",
           R"("not a change")",
           "null",
       }) {
    // The bad change sits between two good ones, in a page that also carries nextCursor and
    // hasMore.
    const auto page =
        decode_changes_page(R"({"changes":[)" + good_a + "," + bad + "," + good_b + R"(],"nextCursor":"c","hasMore":true})");
    ASSERT_TRUE(page) << bad;
    // Two changes remain, in order, and the page's own members are intact: the bad entry alone is
    // gone.
    ASSERT_EQ(page->changes.size(), 2U) << bad;
    EXPECT_EQ(page->changes[0].id, "a") << bad;
    EXPECT_EQ(page->changes[0].size, std::optional<std::uint64_t>(1)) << bad;
    EXPECT_EQ(page->changes[1].id, "b") << bad;
    EXPECT_EQ(page->nextCursor, std::optional<std::string>("c")) << bad;
    EXPECT_TRUE(page->hasMore) << bad;
  }
}

// {} lacks both id and name; a refused record is reported as ErrorKind::server.
TEST(RecordDecoders, FailuresAreServer) {
  EXPECT_EQ(decode_folder_rec("{}").error(), ErrorKind::server);
}

TEST(RecordDecoders, KeepTheValuesOfEveryMember) {
  // Members come in another order than in the table, and the body spans lines.
  const auto page = decode_changes_page(
      R"({"hasMore":true,"nextCursor":"","changes":[
          {"type":"folder","op":"upsert","id":"a","parentId":null,"name":"Docs"},
          {"type":"file","op":"delete","id":"b","parentId":"a","name":"x\u00e9.txt","size":18446744073709551615}]})");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->hasMore);
  // An empty cursor is kept as present, apart from a missing one.
  EXPECT_EQ(page->nextCursor, std::optional<std::string>(""));
  ASSERT_EQ(page->changes.size(), 2U);
  EXPECT_EQ(page->changes[0].type, "folder");
  // A null parentId and an absent size both come out as empty optionals.
  EXPECT_FALSE(page->changes[0].parentId);
  EXPECT_FALSE(page->changes[0].size);
  EXPECT_EQ(page->changes[1].op, "delete");
  EXPECT_EQ(page->changes[1].parentId, std::optional<std::string>("a"));
  EXPECT_EQ(page->changes[1].name, "x\xC3\xA9.txt");
  // The largest 64-bit value is kept exactly.
  EXPECT_EQ(page->changes[1].size, std::optional<std::uint64_t>(18446744073709551615ULL));

  const auto create = decode_multipart_create(R"({"key":"k","uploadId":"u","partSize":8388608,"partCount":3})");
  ASSERT_TRUE(create);
  EXPECT_EQ(create->uploadId, "u");
  EXPECT_EQ(create->partSize, 8388608U);
  EXPECT_EQ(create->partCount, 3U);

  const auto sign = decode_sign_parts_resp(R"({"urls":[{"partNumber":9,"url":"http://o/p9"}]})");
  ASSERT_TRUE(sign);
  ASSERT_EQ(sign->urls.size(), 1U);
  // Sign entries keep their part number and URL as sent.
  EXPECT_EQ(sign->urls[0].partNumber, 9U);
  EXPECT_EQ(sign->urls[0].url, "http://o/p9");

  const auto status = decode_multipart_status(R"({"parts":[1,3]})");
  ASSERT_TRUE(status);
  // Held part numbers keep their order and their gaps.
  EXPECT_EQ(status->parts, (std::vector<std::uint32_t>{1, 3}));

  const auto browse = decode_browse_resp(R"({"folders":[{"id":"1","name":"a"},{"id":"2","name":"b"}]})");
  ASSERT_TRUE(browse);
  ASSERT_EQ(browse->folders.size(), 2U);
  // Folders keep their listing order.
  EXPECT_EQ(browse->folders[1].id, "2");
}

}  // namespace
}  // namespace lumen
