#pragma once

#include <string_view>

namespace lumen {

// The service's content index, keyed by a file's BLAKE3 hash (64 lower-case hex digits).
// One attempt each; neither reports a failure: the backup runner must go on either way.

// Whether the service already holds content with this hash; any failure answers false,
// so the file is uploaded.
bool backup_have(std::string_view base, std::string_view token, std::string_view hash);

// Tells the service the hash of a file just uploaded; the reply and any failure are ignored.
void set_dedup_key(std::string_view base, std::string_view token, std::string_view file_id, std::string_view hash);

}  // namespace lumen
