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

bool read(const json& o, MultipartStatus& r) {
  return o.is_object() && read_list(o, "parts", ListRule::empty_when_missing, r.parts, u32_value);
}

bool read(const json& o, SignedPart& r) {
  return o.is_object() && read_u32(o, "partNumber", r.partNumber) && read_text(o, "url", r.url);
}

bool read(const json& o, SignPartsResp& r) {
  return o.is_object() &&
         read_list(o, "urls", ListRule::required, r.urls, [](const json& e, SignedPart& p) { return read(e, p); });
}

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

// A change that breaks its record's rules (a size that is no byte count, a missing name) is that
// one item left out, as the window's listings leave it out; only a broken page fails the feed.
bool read(const json& o, ChangesPage& r) {
  return o.is_object() &&
         read_list(
             o, "changes", ListRule::required, r.changes, [](const json& e, DriveChange& c) { return read(e, c); },
             BadElement::left_out) &&
         read_optional_text(o, "nextCursor", r.nextCursor) && read_bool(o, "hasMore", r.hasMore);
}

bool read(const json& o, FolderRec& r) { return o.is_object() && read_text(o, "id", r.id) && read_text(o, "name", r.name); }

bool read(const json& o, BrowseResp& r) {
  return o.is_object() && read_list(o, "folders", ListRule::empty_when_missing, r.folders,
                                    [](const json& e, FolderRec& f) { return read(e, f); });
}

template <class Record>
std::expected<Record, ErrorKind> decode(std::string_view body) {
  const auto document = parse_strict_json(body);
  Record record{};
  if (!document || !read(*document, record)) return std::unexpected(ErrorKind::server);
  return record;
}

}  // namespace

std::expected<UploadUrl, ErrorKind> decode_upload_url(std::string_view body) { return decode<UploadUrl>(body); }
std::expected<MultipartCreate, ErrorKind> decode_multipart_create(std::string_view body) {
  return decode<MultipartCreate>(body);
}
std::expected<MultipartStatus, ErrorKind> decode_multipart_status(std::string_view body) {
  return decode<MultipartStatus>(body);
}
std::expected<SignPartsResp, ErrorKind> decode_sign_parts_resp(std::string_view body) {
  return decode<SignPartsResp>(body);
}
std::expected<DownloadUrl, ErrorKind> decode_download_url(std::string_view body) { return decode<DownloadUrl>(body); }
std::expected<ChangesPage, ErrorKind> decode_changes_page(std::string_view body) { return decode<ChangesPage>(body); }
std::expected<FolderRec, ErrorKind> decode_folder_rec(std::string_view body) { return decode<FolderRec>(body); }
std::expected<BrowseResp, ErrorKind> decode_browse_resp(std::string_view body) { return decode<BrowseResp>(body); }

std::expected<void, ErrorKind> decode_any_json(std::string_view body) {
  if (!parse_strict_json(body)) return std::unexpected(ErrorKind::server);
  return {};
}

}  // namespace lumen
