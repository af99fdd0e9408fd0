/*
 * Claims and releases source ids in a mutex-guarded set, so two threads never both claim one
 * source.
 */
#include "src/backups/running_sources.hpp"

namespace lumen {

bool claim_run(RunningSources& running, const std::string& id) {
  const std::lock_guard lock(running.mutex);
  return running.ids.insert(id).second;
}

void release_run(RunningSources& running, const std::string& id) {
  const std::lock_guard lock(running.mutex);
  running.ids.erase(id);
}

}  // namespace lumen
