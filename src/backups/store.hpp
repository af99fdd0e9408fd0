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

// One backed-up file of a source, as it was when recorded.
struct ItemRec {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::string drive_file_id;  // empty when the service already held the content
};

// One source's backed-up files by relPath.
using SourceIndex = std::unordered_map<std::string, ItemRec>;

// What one account's runs of a source sent while another account's runs are the source's own,
// kept so that the account finds its backup as it left it when it signs in again.
struct SentElsewhere {
  std::string source_id;
  std::string account;
  std::string driveRootId;
  std::uint64_t lastRun = 0;
  std::uint64_t fileCount = 0;
  std::uint64_t byteSize = 0;
  SourceIndex index;
};

// Everything backups.json holds.
struct Store {
  std::vector<BackupSource> sources;
  std::unordered_map<std::string, SourceIndex> index;  // by source id: what the source's own account sent
  std::vector<SentElsewhere> elsewhere;                // the other accounts' sent state, one per source and account
  // Whether backups.json holds all of the above but the sources' run figures, so that a run that
  // recorded nothing new may save its figures alone. A failed save clears it: the next save then
  // writes the whole store again.
  bool saved_whole = false;
};

// The source as the account sees it: its own sent state, or none when it sent nothing.
BackupSource seen_by(const Store& store, const BackupSource& source, const std::string& account);

// The account's records of the source's files; none when it has none.
const SourceIndex* sent_index(const Store& store, const std::string& source_id, const std::string& account);

// Makes the account's sent state the source's own (none when it has sent nothing), keeping the
// state it replaces among the other accounts'.
void take_turn(Store& store, BackupSource& source, const std::string& account);

// Drops everything recorded of the source, whoever sent it.
void forget_source(Store& store, const std::string& source_id);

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
