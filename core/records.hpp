#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_kind.hpp"

namespace lumen {

// The storage API's reply records. Member names follow the JSON keys.

struct UploadUrl {
  std::string key;
  std::string url;
};

struct MultipartCreate {
  std::string key;
  std::string uploadId;
  std::uint64_t partSize = 0;
  std::uint32_t partCount = 0;
};

struct MultipartStatus {
  std::vector<std::uint32_t> parts;
};

struct SignedPart {
  std::uint32_t partNumber = 0;
  std::string url;
};

struct SignPartsResp {
  std::vector<SignedPart> urls;
};

struct DownloadUrl {
  std::string url;
};

struct DriveChange {
  std::string type;
  std::string op;
  std::string id;
  std::optional<std::string> parentId;
  std::string name;
  std::optional<std::uint64_t> size;
  // The item's last change as the service dates it (ISO 8601). Only the cloud drive reads it,
  // as the item's time and the version it compares before a write-back; a value that is not
  // text is taken as absent rather than failing the whole feed.
  std::optional<std::string> updatedAt = {};
};

struct ChangesPage {
  std::vector<DriveChange> changes;
  std::optional<std::string> nextCursor;
  bool hasMore = false;
};

struct FolderRec {
  std::string id;
  std::string name;
};

struct BrowseResp {
  std::vector<FolderRec> folders;
};

// Each decoder takes a whole reply body: one JSON value, only white space around it.
// Anything that breaks the record's rules gives server.
std::expected<UploadUrl, ErrorKind> decode_upload_url(std::string_view body);
std::expected<MultipartCreate, ErrorKind> decode_multipart_create(std::string_view body);
std::expected<MultipartStatus, ErrorKind> decode_multipart_status(std::string_view body);
std::expected<SignPartsResp, ErrorKind> decode_sign_parts_resp(std::string_view body);
std::expected<DownloadUrl, ErrorKind> decode_download_url(std::string_view body);
// A change that breaks its record's rules is left out of the page rather than failing it.
std::expected<ChangesPage, ErrorKind> decode_changes_page(std::string_view body);
std::expected<FolderRec, ErrorKind> decode_folder_rec(std::string_view body);
std::expected<BrowseResp, ErrorKind> decode_browse_resp(std::string_view body);

// Replies whose content is not used but must still be one JSON value.
std::expected<void, ErrorKind> decode_any_json(std::string_view body);

}  // namespace lumen
