/*
 * Uploads one local file in parts that the server lays out. upload_multipart checks the file and
 * the layout, then parts_to_skip asks the server which parts it holds and keeps them only when the
 * resume record matches the file. send_parts then signs, reads and PUTs each missing part in
 * order, after which the upload is completed and the record removed. Upload bundles the session
 * and layout that every helper in between uses. Each part is read into memory whole, so
 * layout_fits bounds a part's size before any buffer is made.
 */
#include "core/transfer/multipart.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <set>

#include "core/api_call.hpp"
#include "core/content_type.hpp"
#include "core/json_body.hpp"
#include "core/transfer/api_session.hpp"
#include "core/transfer/confirmed_id.hpp"
#include "core/transfer/local_source.hpp"
#include "core/transfer/object_put.hpp"
#include "core/transfer/resume_record.hpp"

namespace lumen {
namespace {

// An offset past any file: part_range turns it into an empty part, and layout_fits counts it as
// large enough.
constexpr std::uint64_t kNoOffset = std::numeric_limits<std::uint64_t>::max();

// Multiplies without wrapping, so on overflow the result is kNoOffset; for example 2^32 × 2^32
// gives kNoOffset rather than 0.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kNoOffset : product;
}

// The parts of one multipart upload share the session and the server's layout.
struct Upload {
  ApiSession& session;
  const MultipartCreate& layout;
};

// A failed status request yields an empty set, so every part is sent again instead of the upload
// failing.
std::set<std::uint32_t> stored_parts(Upload& upload) {
  const auto status = upload.session.post("/storage/multipart/status",
                                          json_body({{"key", upload.layout.key}, {"uploadId", upload.layout.uploadId}}),
                                          decode_multipart_status);
  if (!status) return {};
  return {status->parts.begin(), status->parts.end()};
}

// The held parts count only when the record shows the file unchanged since they were sent;
// otherwise they may carry older content and every part goes again. The record is written
// before the first part is, so an upload cut short leaves its proof for the next call.
std::set<std::uint32_t> parts_to_skip(Upload& upload, const ResumeRecord& record, const FileIdentity& identity) {
  std::set<std::uint32_t> held = stored_parts(upload);
  if (record_proves(record, identity)) return held;
  write_record(record, identity);
  return {};
}

// Only part n is signed per request, and the reply's first URL is taken; a reply with no URL
// counts as a server error.
std::expected<std::string, ErrorKind> signed_url(Upload& upload, std::uint32_t n) {
  const auto signed_parts = upload.session.post("/storage/multipart/sign",
                                                json_body({{"key", upload.layout.key},
                                                           {"partNumbers", nlohmann::json::array({n})},
                                                           {"uploadId", upload.layout.uploadId}}),
                                                decode_sign_parts_resp);
  if (!signed_parts) return std::unexpected(signed_parts.error());
  if (signed_parts->urls.empty()) return std::unexpected(ErrorKind::server);
  return signed_parts->urls.front().url;
}

// A length too large to allocate is reported as io rather than thrown; layout_fits already keeps
// it within kSinglePutLimit.
std::expected<std::string, ErrorKind> read_part(const FileHandle& file, PartRange range) {
  std::string buffer;
  try {
    buffer.resize(static_cast<std::size_t>(range.length));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ErrorKind::io);
  }
  const auto read = read_exactly_at(file, range.offset, buffer);
  if (!read) return std::unexpected(read.error());
  return buffer;
}

// Sends the same bytes on every attempt; the file is not read again.
std::expected<void, ErrorKind> put_part(Upload& upload, const std::string& url, std::string bytes) {
  HttpRequest request = presigned_request(HttpMethod::put, url);
  request.content_size = bytes.size();
  request.body = std::move(bytes);
  return with_retry([&] { return send_unread(upload.session.client, request); }, upload.session.sleep);
}

std::expected<void, ErrorKind> send_part(Upload& upload, const FileHandle& file, std::uint32_t n, PartRange range) {
  const auto url = signed_url(upload, n);
  if (!url) return std::unexpected(url.error());
  auto bytes = read_part(file, range);
  if (!bytes) return std::unexpected(bytes.error());
  return put_part(upload, *url, std::move(*bytes));
}

std::expected<void, ErrorKind> send_parts(Upload& upload, const FileHandle& file, std::uint64_t size,
                                          const std::set<std::uint32_t>& stored, const ProgressFn& on_progress) {
  // Counts held parts as well as sent ones, so progress also advances over skipped parts and
  // reaches size after the last part.
  std::uint64_t done = 0;
  // n counts in 64 bits so that the loop also ends after part 4,294,967,295.
  for (std::uint64_t n = 1; n <= upload.layout.partCount; ++n) {
    const auto number = static_cast<std::uint32_t>(n);
    // Computed for held parts too, since their lengths feed the progress count.
    const PartRange range = part_range(number, upload.layout.partSize, size);
    if (!stored.contains(number)) {
      const auto sent = send_part(upload, file, number, range);
      // The first part that fails ends the upload; a later call may still skip the parts sent so
      // far through the status request and the record.
      if (!sent) return sent;
    }
    done += range.length;
    report(on_progress, done, size);
  }
  return {};
}

}  // namespace

PartRange part_range(std::uint32_t n, std::uint64_t partSize, std::uint64_t size) {
  // Part n starts at (n − 1) × partSize; n 0 is treated as offset 0, and an overflowing offset
  // saturates to kNoOffset, which the next line turns into an empty part.
  const std::uint64_t offset = n == 0 ? 0 : saturating_product(n - 1ULL, partSize);
  if (offset >= size) return {offset, 0};
  // The last part holds only what remains: partSize 10 and size 25 give part 3 the range {20, 5},
  // and a part 4 would be {30, 0}.
  return {offset, std::min(partSize, size - offset)};
}

bool layout_fits(const MultipartCreate& layout, std::uint64_t size) {
  // Example: partSize 10 and partCount 3 reach 30 ≥ 25, so a 25-byte file fits; partCount 2
  // reaches only 20 and is refused.
  return layout.partSize <= kSinglePutLimit && saturating_product(layout.partSize, layout.partCount) >= size;
}

std::expected<UploadedFile, ErrorKind> upload_multipart(std::string_view base, std::string_view token,
                                                        const std::filesystem::path& path, std::string_view name,
                                                        const std::optional<std::string>& folderId,
                                                        const ProgressFn& on_progress, const RetrySleep& sleep) {
  // This identity fixes size and is what the resume record is checked against and written with.
  const auto identity = regular_file_identity(path);
  if (!identity) return std::unexpected(identity.error());
  const std::uint64_t size = identity->size;
  const std::string_view mime = content_type_for(name);
  auto session = open_session(base, token, sleep);
  if (!session) return std::unexpected(session.error());

  const auto layout =
      session->post("/storage/multipart/create", new_file_body(folderId, mime, name, size), decode_multipart_create);
  if (!layout) return std::unexpected(layout.error());
  // A layout that leaves bytes out would assemble a truncated file and report it as uploaded.
  if (!layout_fits(*layout, size)) return std::unexpected(ErrorKind::server);

  Upload upload{*session, *layout};
  // A new upload id gives a different record name, so it never inherits another upload's proof.
  const ResumeRecord record = resume_record_for(layout->uploadId, *identity);
  const std::set<std::uint32_t> stored = parts_to_skip(upload, record, *identity);
  const auto file = open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  const auto sent = send_parts(upload, *file, size, stored, on_progress);
  if (!sent) return std::unexpected(sent.error());
  // Grown since its size was read: what the parts carry is not the file's content.
  if (has_bytes_from(*file, size)) return std::unexpected(ErrorKind::io);

  const auto confirmed = upload.session.post("/storage/multipart/complete",
                                      json_body({{"folderId", json_optional(folderId)},
                                                 {"key", layout->key},
                                                 {"name", name},
                                                 {"uploadId", layout->uploadId}}),
                                      confirmed_file);
  if (!confirmed) return std::unexpected(confirmed.error());
  // Removed only once the server confirms, so a failure at any earlier step leaves the record for
  // the next call.
  remove_record(record);
  report(on_progress, size, size);
  // The id comes from the server's confirmation, unlike replace_file, which answers the id it was
  // given.
  return UploadedFile{confirmed->id, size, confirmed->updated_at};
}

}  // namespace lumen
