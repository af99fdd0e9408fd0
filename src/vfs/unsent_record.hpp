#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace lumen {

struct CloudFsContext;

// The changes a drive still held unsent when it ended, kept in its cache folder as
// "unsent.json": a JSON array of {"path", "id" ("" for a file never uploaded), "cache_name"}.
// Without it the next mount would fetch over those cache files, or forget new files, and the
// cache commands would delete them while no drive runs.

inline constexpr std::string_view kUnsentRecordName = "unsent.json";

// The cache file names the folder's record lists; empty when there is none or it is unreadable.
std::set<std::string, std::less<>> recorded_unsent_names(const std::filesystem::path& cache_folder);

// The record itself, its temporary while written, or a copy kept aside: never cache content.
bool is_unsent_record_file(std::string_view name);

// Rewrites the record to list exactly the changes the context keeps unsent, or removes it
// when there are none. The caller holds files_mutex.
void save_unsent_record(CloudFsContext& context);

// At mount, before the drive serves: the record's changes whose cache files still exist are
// kept unsent again (new files back in the tree), then each is sent once. An unreadable
// record is renamed aside.
void restore_unsent(CloudFsContext& context);

}  // namespace lumen
