#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/shell/invocation.hpp"
#include "src/shell/updater/updater.hpp"

namespace lumen {

// What the updater plugin keeps between calls. The page names an offer by the id its check
// answered with, so the address, signature and version that get installed are always the ones
// the host itself read from the manifest.
struct UpdaterState {
  UpdaterConfig config;
  std::filesystem::path program;  // the installed program file an update replaces

  std::mutex mutex;  // guards the members below; never held across a download or a file write
  std::uint64_t next_rid = 1;
  std::map<std::uint64_t, UpdateOffer> offers;
  std::map<std::uint64_t, std::string> verified;  // downloaded and verified bytes, by offer id
  bool installed = false;                          // program now holds a new version
};

// "plugin:updater|<name>": check, download, download_and_install and install. The work runs on
// the async runtime's blocking pool; progress goes to the event the call's onEvent names.
void run_updater_command(std::shared_ptr<UpdaterState> state, Invocation call, std::string_view name);

// The program file a restart starts: the replaced one after an install, none otherwise.
std::optional<std::filesystem::path> installed_program(UpdaterState& state);

}  // namespace lumen
