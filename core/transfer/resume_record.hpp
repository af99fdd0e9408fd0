#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/transfer/local_source.hpp"

namespace lumen {

// The local proof that lets a multipart upload skip the parts that the service already holds:
// the identity the file had when the upload's parts were sent from it. One small file per
// upload in the app's data folder, named after the upload id and the file's inode (not its path,
// which an upload may read through a descriptor, and which a rename changes). The service
// only knows which parts it holds, not what they held: a file edited since would otherwise be
// assembled from old and new parts.
struct ResumeRecord {
  std::optional<std::filesystem::path> file;  // none without a data folder: nothing can be proven
};

ResumeRecord resume_record_for(std::string_view uploadId, const FileIdentity& identity);

// True only when the record exists and holds exactly this identity.
bool record_proves(const ResumeRecord& record, const FileIdentity& identity);

// Written atomically; a record that cannot be written is removed, so an older one is never believed.
void write_record(const ResumeRecord& record, const FileIdentity& identity);

void remove_record(const ResumeRecord& record);

}  // namespace lumen
