#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/records.hpp"
#include "core/retry.hpp"
#include "core/transfer/progress.hpp"
#include "core/transfer/upload.hpp"

namespace lumen {

// Where part n (from 1) of a file of size bytes lies; parts that start at or past the end are
// empty. Offsets too large for 64 bits count as past the end.
struct PartRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
PartRange part_range(std::uint32_t n, std::uint64_t partSize, std::uint64_t size);

// Whether the server's layout can carry the whole file: partSize × partCount reaches size, and
// no part is larger than one PUT may be (which also bounds the buffer a part needs).
bool layout_fits(const MultipartCreate& layout, std::uint64_t size);

// The upload in parts that the server lays out: create, status, then sign and PUT each part the
// server does not hold yet, and complete. Held parts are skipped only while the local resume
// record shows the file unchanged since they were sent; the record goes when the upload completes.
std::expected<UploadedFile, ErrorKind> upload_multipart(std::string_view base, std::string_view token,
                                                        const std::filesystem::path& path, std::string_view name,
                                                        const std::optional<std::string>& folderId,
                                                        const ProgressFn& on_progress, const RetrySleep& sleep);

}  // namespace lumen
