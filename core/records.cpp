#include "core/records.hpp"

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"

namespace lumen {
namespace {

using nlohmann::json;

bool read(const json& o, UploadUrl& r) { return o.is_object() && read_text(o, "key", r.key) && read_text(o, "url", r.url); }

bool read(const json& o, MultipartCreate& r) {
  return o.is_object() && read_text(o, "key", r.key) && read_text(o, "uploadId", r.uploadId) &&
         read_u64(o, "partSize", r.partSize) && read_u32(o, "partCount", r.partCount);
}

bool read(const json& o, MultipartStatus&) {
  return o.is_object() && read_streamed_list(o, "parts", ListRule::empty_when_missing);
}

bool read(const json& o, SignedPart& r) {
  return o.is_object() && read_u32(o, "partNumber", r.partNumber) && read_text(o, "url", r.url);
}

bool read(const json& o, SignPartsResp&) { return o.is_object() && read_streamed_list(o, "urls", ListRule::required); }

bool read(const json& o, DownloadUrl& r) { return o.is_object() && read_text(o, "url", r.url); }

// A file's size is a byte count written as one: null, -0 or a fraction is no size the drive
// could show. A folder has no size, so null there is as good as none.
bool read_change_size(const json& o, const DriveChange& r, std::optional<std::uint64_t>& out) {
  bool ok = true;
  const json* value = find_member(o, "size", ok);
  out.reset();
  if (!ok) return false;
  if (value == nullptr) return true;
  if (value->is_null()) return r.type == "folder";
  if (!value->is_number_unsigned()) return false;
  out = value->get<std::uint64_t>();
  return true;
}

bool read(const json& o, DriveChange& r) {
  return o.is_object() && read_text(o, "type", r.type) && read_text(o, "op", r.op) && read_text(o, "id", r.id) &&
         read_optional_text(o, "parentId", r.parentId) && read_text(o, "name", r.name) &&
         read_change_size(o, r, r.size) && (read_optional_text(o, "updatedAt", r.updatedAt) || true);
}

bool read(const json& o, ChangesPage& r) {
  return o.is_object() && read_streamed_list(o, "changes", ListRule::required) &&
         read_optional_text(o, "nextCursor", r.nextCursor) && read_bool(o, "hasMore", r.hasMore);
}

bool read(const json& o, FolderRec& r) { return o.is_object() && read_text(o, "id", r.id) && read_text(o, "name", r.name); }

bool read(const json& o, BrowseResp&) {
  return o.is_object() && read_streamed_list(o, "folders", ListRule::empty_when_missing);
}

// Reads the body as far as `outline` keeps it (whose lists fill `record` as the parse goes), then
// the rest of the record from what was kept.
template <class Record>
std::expected<Record, ErrorKind> decode(std::string_view body, const JsonOutline& outline, Record& record) {
  const auto document = parse_outlined_json(body, outline);
  if (!document || !read(*document, record)) return std::unexpected(ErrorKind::server);
  return std::move(record);
}

template <class Record>
std::expected<Record, ErrorKind> decode_flat(std::string_view body, std::initializer_list<std::string_view> keys) {
  Record record{};
  return decode(body, members_outline(keys), record);
}

template <class T>
bool read_element(const json& e, T& out) {
  return read(e, out);
}

}  // namespace

std::expected<UploadUrl, ErrorKind> decode_upload_url(std::string_view body) {
  return decode_flat<UploadUrl>(body, {"key", "url"});
}

std::expected<MultipartCreate, ErrorKind> decode_multipart_create(std::string_view body) {
  return decode_flat<MultipartCreate>(body, {"key", "uploadId", "partSize", "partCount"});
}

std::expected<MultipartStatus, ErrorKind> decode_multipart_status(std::string_view body) {
  MultipartStatus status;
  const JsonOutline parts = list_outline(status.parts, nullptr, u32_value);
  return decode(body, JsonOutline{.members = {{"parts", &parts}}}, status);
}

std::expected<SignPartsResp, ErrorKind> decode_sign_parts_resp(std::string_view body) {
  SignPartsResp signed_parts;
  const JsonOutline part = members_outline({"partNumber", "url"});
  const JsonOutline urls = list_outline(signed_parts.urls, &part, read_element<SignedPart>);
  return decode(body, JsonOutline{.members = {{"urls", &urls}}}, signed_parts);
}

std::expected<DownloadUrl, ErrorKind> decode_download_url(std::string_view body) {
  return decode_flat<DownloadUrl>(body, {"url"});
}

// A change that breaks its record's rules (a size that is no byte count, a missing name) is that
// one item left out, as the window's listings leave it out; only a broken page fails the feed.
std::expected<ChangesPage, ErrorKind> decode_changes_page(std::string_view body) {
  ChangesPage page;
  const JsonOutline change = members_outline({"type", "op", "id", "parentId", "name", "size", "updatedAt"});
  const JsonOutline changes = list_outline(page.changes, &change, read_element<DriveChange>, BadElement::left_out);
  return decode(body, JsonOutline{.members = {{"changes", &changes}, {"nextCursor"}, {"hasMore"}}}, page);
}

std::expected<FolderRec, ErrorKind> decode_folder_rec(std::string_view body) {
  return decode_flat<FolderRec>(body, {"id", "name"});
}

std::expected<BrowseResp, ErrorKind> decode_browse_resp(std::string_view body) {
  BrowseResp browse;
  const JsonOutline folder = members_outline({"id", "name"});
  const JsonOutline folders = list_outline(browse.folders, &folder, read_element<FolderRec>);
  return decode(body, JsonOutline{.members = {{"folders", &folders}}}, browse);
}

std::expected<void, ErrorKind> decode_any_json(std::string_view body) {
  if (!parse_outlined_json(body, JsonOutline{})) return std::unexpected(ErrorKind::server);
  return {};
}

}  // namespace lumen
