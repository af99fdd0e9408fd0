#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumen {

// One backed-up folder. The folder itself is this computer's; what its runs have sent (the cloud
// folder, the figures of the last run and its index entry) is the account's it was sent to.
struct BackupSource {
  std::string id;
  std::string path;
  std::string name;
  std::string driveRootId;
  bool paused = false;
  std::uint64_t lastRun = 0;  // Unix seconds; 0 = never
  std::uint64_t fileCount = 0;
  std::uint64_t byteSize = 0;
  // Whose the sent state is. A file written before runs named their account has none here: its
  // sent state counts for nobody, so the first run of any account sends again.
  std::string account = {};
};

// Whether what the source's runs have sent is the account's own.
inline bool sent_for(const BackupSource& source, const std::string& account) {
  return !source.account.empty() && source.account == account;
}

// The source as the account sees it: another account's sent state is none of its own.
inline BackupSource seen_by(const BackupSource& source, const std::string& account) {
  if (sent_for(source, account)) return source;
  return BackupSource{source.id, source.path, source.name, "", source.paused, 0, 0, 0, ""};
}

// One backed-up file of a source, as it was when recorded.
struct ItemRec {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::string drive_file_id;  // empty when the service already held the content
};

// One source's backed-up files by relPath.
using SourceIndex = std::unordered_map<std::string, ItemRec>;

// Everything backups.json holds.
struct Store {
  std::vector<BackupSource> sources;
  std::unordered_map<std::string, SourceIndex> index;  // by source id
};

inline nlohmann::ordered_json record_json(const BackupSource& source) {
  return {{"id", source.id},
          {"path", source.path},
          {"name", source.name},
          {"driveRootId", source.driveRootId},
          {"paused", source.paused},
          {"lastRun", source.lastRun},
          {"fileCount", source.fileCount},
          {"byteSize", source.byteSize}};
}

}  // namespace lumen
