#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/atomic_file.hpp"

namespace lumen {

struct CloudFsContext;

// The changes the cloud has not taken yet, kept in the cache folder as "unsent.json": a JSON
// array of {"account", "path", "id" ("" for a file never uploaded), "cache_name", and, when
// known, the cloud's "version" and "size" the change was made from}. A change is recorded as
// soon as its file turns dirty and leaves the record once the cloud has it, so a crash, a quit
// or a failed close leaves it to the next mount of the same account instead of losing it.
// Without it the next mount would fetch over those cache files, or forget new files, and the
// cache commands would delete them while no drive runs.

inline constexpr std::string_view kUnsentRecordName = "unsent.json";

// The cache file names of the folder whose changes the cloud has not taken, every account's:
// those its record lists and those whose cache files carry the mark of one (see below).
std::set<std::string, std::less<>> recorded_unsent_names(const std::filesystem::path& cache_folder);

// Whether the named cache file of the folder holds such a change (one file's look at the same).
bool holds_unsent_change(const std::filesystem::path& cache_folder, std::string_view name);

// The record itself, its temporary while written, or a copy kept aside: never cache content.
bool is_unsent_record_file(std::string_view name);

// How a rewrite of the record reaches the disk: `lazy` survives the process (a crash, a kill),
// `durable` also the machine (flushed, as a program's fsync or a failed close asks).
using RecordWrite = platform::Durability;

// Rewrites the record to list exactly the changes the context keeps unsent or has dirty, and
// the other accounts' entries, or removes it when there are none. The caller holds files_mutex.
// The error is the system's error number; the old record then stands.
std::expected<void, int> save_unsent_record(CloudFsContext& context, RecordWrite how = RecordWrite::lazy);

// At mount, before the drive serves, when the account has a cache folder of its own: moves the
// account's entries out of the record in shared_folder (where drives of every account kept them
// before) into own_folder's record, and the cache files they name with them. Other accounts'
// entries, entries without an account and files no entry of the account names stay where they
// are for their owners. The own record is written before a file moves and the shared one after,
// so an end at any point leaves each change recorded beside its file (at worst twice).
void take_account_unsent(const std::filesystem::path& shared_folder, const std::filesystem::path& own_folder,
                         const std::string& account);

// A cache file whose content the cloud has not taken names the change itself, in an extended
// attribute (its path, its account and, for a file the cloud has, its id), from the change's
// first write until the cloud takes it, so the record need not be rewritten for every change:
// a crash or a quit before the send leaves it to the next mount as a record entry would. A new
// file's mark in the account's own cache folder leaves the account to the folder's name. The
// mark is set on the descriptor when one is given, else on the path (whose folder is the cache
// folder either way). Returns 0, or the errno of the failure: ENOTSUP where the cache folder's
// file system keeps no such attributes (the record must then list the change).
int mark_unsent_cache_file(int cache_fd, const std::filesystem::path& cache_path, const std::string& account,
                           const std::string& path, const std::string& id);
// A new file's mark, from its creation; false when it could not be set.
bool mark_new_cache_file(int cache_fd, const std::filesystem::path& cache_path, const std::string& account,
                         const std::string& path);
void unmark_cache_file(const std::filesystem::path& cache_path);

// At mount, before the drive serves: the record's changes of the context's account whose cache
// files still exist are kept unsent again (new files back in the tree), then each is sent once;
// other accounts' entries stay recorded. New files no record names go back to the path their
// cache file names, or, when it names none, into the folder "Recovered files"; those another
// account made stay as they are. An unreadable record is renamed aside.
void restore_unsent(CloudFsContext& context);

}  // namespace lumen
