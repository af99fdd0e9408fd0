#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <variant>

namespace lumen::platform {

// One running instance per lock file: the first start holds a write lock (fcntl) on the whole
// file until its process ends; the kernel drops it with the process, so a dead instance never
// blocks a start. The descriptor is closed at exec, so a restart takes the lock afresh.
struct InstanceLock {
  int fd = -1;  // never closed: closing it would drop the lock
};

// Another process holds the lock.
struct RunningInstance {
  pid_t pid = 0;
};

using InstanceClaim = std::variant<InstanceLock, RunningInstance>;

// Takes the lock on `lock_file` (created 0600 when missing), or names the process holding it.
// Fails with the system's text when the file cannot be opened or locked.
std::expected<InstanceClaim, std::string> claim_instance_lock(const std::filesystem::path& lock_file);

}  // namespace lumen::platform
