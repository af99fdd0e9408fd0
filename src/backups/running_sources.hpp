#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace lumen {

// The sources whose run is under way. Two runs of one source would each upload every changed
// file, so a source runs once at a time.
struct RunningSources {
  std::mutex mutex;  // guards ids; held only to look up, add or drop one id, never with the store's lock
  std::unordered_set<std::string> ids;
};

// Marks the source as running; false when a run of it is under way already.
bool claim_run(RunningSources& running, const std::string& id);

// Marks the source's run as ended.
void release_run(RunningSources& running, const std::string& id);

}  // namespace lumen
