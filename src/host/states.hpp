#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "src/backups/account_turns.hpp"
#include "src/backups/running_sources.hpp"
#include "src/backups/store.hpp"
#include "src/drivehost/drive_host.hpp"
#include "src/shell/locked.hpp"

namespace lumen {

// The host's managed states. Each carries its own mutex (inside Locked); a holder that
// fails while holding it poisons the state for the rest of the process.

// The current bearer token, empty when signed out. Shared by reference count: a mounted
// cloud drive keeps a second reference and reads the token at every remote call. The
// mutex is held only to copy the token in or out.
struct TokenState {
  std::shared_ptr<Locked<std::string>> token = std::make_shared<Locked<std::string>>();
};

// The mounted cloud drive, if any. Held for the whole of a mount or unmount.
struct VfsState {
  Locked<std::unique_ptr<DriveHost>> drive;
  // The program's end waits for drive's lock only while no mount is reading the drive's files,
  // which a slow or hostile service can stretch to minutes: it sets ending, then looks at reading;
  // a mount sets or clears reading, then looks at ending, and stops when it is set. Since each
  // side writes its flag before it reads the other's, one of them always sees the other: the end
  // either waits for a mount that reads nothing more, or leaves one that will mount nothing.
  std::atomic<bool> reading{false};
  std::atomic<bool> ending{false};
};

// The mounted pass-through drive, if any. Held for the whole of a mount or unmount.
struct VdriveState {
  Locked<std::unique_ptr<DriveHost>> drive;
};

// The backup sources and index. Held while backups.json is written, never across a network call.
struct BackupState {
  explicit BackupState(Store initial = {}) : store(std::move(initial)) {}
  Locked<Store> store;
  RunningSources running;  // its own lock, so a broken store still lets a run end
  AccountTurns folder_turns;  // its own lock, held only between an account's folder finds
};

}  // namespace lumen
