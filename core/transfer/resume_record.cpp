#include "core/transfer/resume_record.hpp"

#include <blake3.h>

#include <array>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/hex.hpp"
#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_file.hpp"

namespace lumen {
namespace {

constexpr std::size_t kNameBytes = 16;

// The upload id and the file's inode, hashed: a fixed-length name that any upload id fits into.
std::string record_name(std::string_view uploadId, const FileIdentity& identity) {
  const std::string local = std::to_string(identity.inode);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, uploadId.data(), uploadId.size());
  blake3_hasher_update(&hasher, "", 1);  // keeps "ab" + "c" apart from "a" + "bc"
  blake3_hasher_update(&hasher, local.data(), local.size());
  std::array<std::uint8_t, kNameBytes> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return lower_hex(digest) + ".json";
}

// A record is removed when its upload completes. One whose upload never did (abandoned, or the
// service handed out a new upload id) would stay for ever; after this long the service no longer
// holds its parts either, so it proves nothing.
constexpr auto kRecordLifetime = std::chrono::hours(24 * 7);

bool is_record_name(const std::string& name) {
  constexpr std::size_t kLength = 2 * kNameBytes + 5;  // hex digest + ".json"
  return name.size() == kLength && name.ends_with(".json") &&
         name.find_first_not_of("0123456789abcdef") == 2 * kNameBytes;
}

void remove_stale_records(const std::filesystem::path& folder) {
  std::error_code error;
  const auto oldest = std::filesystem::file_time_type::clock::now() - kRecordLifetime;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (!is_record_name(entry.path().filename().string())) continue;
    const auto written = entry.last_write_time(ignored);
    if (!ignored && written < oldest) std::filesystem::remove(entry.path(), ignored);
  }
}

std::string record_text(const FileIdentity& identity) {
  return nlohmann::json{{"inode", identity.inode}, {"mtimeNs", identity.mtime_ns}, {"size", identity.size}}.dump();
}

std::optional<FileIdentity> read_identity(const std::filesystem::path& file) {
  const auto text = platform::read_file_bytes(file);
  if (!text) return std::nullopt;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object() || !json.contains("inode") || !json.contains("mtimeNs") || !json.contains("size")) {
    return std::nullopt;
  }
  const auto& inode = json["inode"];
  const auto& mtime = json["mtimeNs"];
  const auto& size = json["size"];
  if (!inode.is_number_unsigned() || !mtime.is_number_integer() || !size.is_number_unsigned()) return std::nullopt;
  return FileIdentity{size.get<std::uint64_t>(), mtime.get<std::int64_t>(), inode.get<std::uint64_t>()};
}

}  // namespace

ResumeRecord resume_record_for(std::string_view uploadId, const FileIdentity& identity) {
  const auto data = platform::app_data_dir();
  if (!data) return {};
  return {*data / "upload-resume" / record_name(uploadId, identity)};
}

bool record_proves(const ResumeRecord& record, const FileIdentity& identity) {
  return record.file && read_identity(*record.file) == identity;
}

void write_record(const ResumeRecord& record, const FileIdentity& identity) {
  if (!record.file) return;
  (void)platform::private_data_dir();
  platform::make_private_folder(record.file->parent_path());
  remove_stale_records(record.file->parent_path());
  if (!platform::write_private_file(*record.file, record_text(identity))) remove_record(record);
}

void remove_record(const ResumeRecord& record) {
  if (!record.file) return;
  std::error_code ignored;
  std::filesystem::remove(*record.file, ignored);
}

}  // namespace lumen
