#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

// Sync takes a file away (removes it, or hands it to the trash) by first moving it aside under a
// name of ours in its own folder. Before that move a record of it is written and flushed to disk,
// and it goes after the last step: whatever ends the process in between, the next listing of the
// sync folder finds the file by its record and puts it back (see finish_set_aside_files).

// The name a file is set aside under: short however long its own, and no part-file name, whose
// leftovers the engine clears.
std::string aside_name(std::string_view id);

struct AsideRecord {
  std::string path;   // the file's own path, below its sync folder
  std::string aside;  // where it is set aside: the same folder, under aside_name(id)
};

// A record as kept: the file that holds it, and what it says.
struct KeptAsideRecord {
  std::filesystem::path file;
  AsideRecord record;
};

// Writes the record of the file about to be set aside under id to <app data>/sync-aside, the
// program's private folder, flushed to disk before it answers: the record's file, or the errno of
// the step that failed, after which nothing may be set aside.
std::expected<std::filesystem::path, int> write_aside_record(const AsideRecord& record, std::string_view id);

// Every record kept. One that cannot be read is left out, and left where it is.
std::vector<KeptAsideRecord> kept_aside_records();

void drop_aside_record(const std::filesystem::path& file);

}  // namespace lumen
