#include "core/transfer/upload.hpp"

#include <sys/stat.h>

#include "core/transfer/multipart.hpp"
#include "core/transfer/upload_single.hpp"

namespace lumen {

std::expected<UploadedFile, ErrorKind> upload_file(std::string_view base, std::string_view token,
                                                   const std::filesystem::path& path, std::string_view name,
                                                   const std::optional<std::string>& folderId,
                                                   const ProgressFn& on_progress, const RetrySleep& sleep) {
  // Only the size decides here; both paths read the metadata again and judge the file's kind.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::unexpected(ErrorKind::io);
  if (static_cast<std::uint64_t>(st.st_size) > kSingleUploadMax) {
    return upload_multipart(base, token, path, name, folderId, on_progress, sleep);
  }
  return upload_single(base, token, path, name, folderId, on_progress, sleep);
}

}  // namespace lumen
