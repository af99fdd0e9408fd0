/*
 * Runs the updater plugin's commands against a shared UpdaterState: a check stores each newer
 * offer under a fresh id and answers with its record, download fetches and verifies that offer's
 * bytes and keeps them by id, install takes those bytes out and replaces the program file, and
 * download_and_install does both without keeping anything. Each command's work runs on the
 * runtime's blocking pool and answers through the call's responder. The maps, the id counter and
 * the installed flag are touched only under the state's mutex, which is released before any
 * network or file work starts.
 */
#include "src/shell/updater/updater_plugin.hpp"

#include <functional>
#include <utility>

#include "src/shell/json_text.hpp"

namespace lumen {
namespace {

// An id must be a JSON unsigned integer; a negative, fractional, string or absent "rid" gives
// none, and the command is refused.
std::optional<std::uint64_t> rid_of(const Invocation& call) {
  const auto& args = call_arguments(call);
  const auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned()) return std::nullopt;
  return rid->get<std::uint64_t>();
}

// Progress goes to the event the call names; a call without a valid name gets none.
DownloadEventFn channel_of(const Invocation& call) {
  const auto& args = call_arguments(call);
  const auto channel = args.find("onEvent");
  if (channel == args.end() || !channel->is_string() || !is_valid_event_name(channel->get<std::string>())) {
    return [](const nlohmann::ordered_json&) {};
  }
  // The lambda holds its own copy of the app handle and the event name, so it can still emit after
  // the call returns; emit's result is dropped, so a failed emit never stops the download.
  return [app = call.app, name = channel->get<std::string>()](const nlohmann::ordered_json& event) {
    (void)app.emit(name, event);
  };
}

template <class Work>
void in_background(const Invocation& call, Work work) {
  call.app.runtime().spawn_blocking<std::expected<nlohmann::ordered_json, std::string>>(
      std::function<std::expected<nlohmann::ordered_json, std::string>()>(std::move(work)),
      [responder = call.responder](auto outcome) {
        // There are two layers of failure: the outer one from the blocking pool itself, the inner
        // one from the work's own std::expected. Both reject with their text; only a success
        // replies, with the JSON compacted.
        if (!outcome) return void(responder.reject(outcome.error()));
        if (!*outcome) return void(responder.reject(outcome->error()));
        responder.reply(compact_json(**outcome));
      });
}

// The offer is copied out, so the lock is released before a long download uses it.
std::optional<UpdateOffer> offer_of(UpdaterState& state, std::uint64_t rid) {
  std::lock_guard lock(state.mutex);
  const auto found = state.offers.find(rid);
  if (found == state.offers.end()) return std::nullopt;
  return found->second;
}

const std::string kUnknownUpdate = "This update is not known; check for updates again.";

std::expected<nlohmann::ordered_json, std::string> check(UpdaterState& state) {
  auto offer = check_update(state.config);
  if (!offer) return std::unexpected(offer.error());
  // When no newer version is found, the answer is JSON null and no id is used up.
  if (!*offer) return nlohmann::ordered_json();
  std::lock_guard lock(state.mutex);
  // Ids start at 1 and only grow, so every successful check gets a new id, even for the same
  // version offered again.
  const auto rid = state.next_rid++;
  auto record = update_record(**offer, rid);
  state.offers.emplace(rid, std::move(**offer));
  return record;
}

std::expected<std::string, std::string> download(UpdaterState& state, std::uint64_t rid,
                                                 const DownloadEventFn& on_event) {
  const auto offer = offer_of(state, rid);
  if (!offer) return std::unexpected(kUnknownUpdate);
  return download_update(state.config, *offer, on_event);
}

std::expected<nlohmann::ordered_json, std::string> install(UpdaterState& state, std::string_view bytes) {
  const auto written = install_update(state.program, bytes);
  if (!written) return std::unexpected("The update could not be installed: " + written.error());
  std::lock_guard lock(state.mutex);
  // The flag is set only after the file write succeeded, so installed_program reports a replaced
  // program only when one was actually written.
  state.installed = true;
  return nlohmann::ordered_json();
}

}  // namespace

void run_updater_command(std::shared_ptr<UpdaterState> state, Invocation call, std::string_view name) {
  if (name == "check") {
    return in_background(call, [state] { return check(*state); });
  }
  // Every command except check needs an offer id, so a missing or invalid one is refused before
  // any work is spawned.
  const auto rid = rid_of(call);
  if (!rid) {
    call.responder.reject("invalid args `rid` for command `" + std::string(name) + "`: expected an update id");
    return;
  }
  if (name == "download") {
    return in_background(call, [state, rid = *rid, on_event = channel_of(call)]()
                                   -> std::expected<nlohmann::ordered_json, std::string> {
      auto bytes = download(*state, rid, on_event);
      if (!bytes) return std::unexpected(bytes.error());
      std::lock_guard lock(state->mutex);
      // Assigning replaces any bytes that an earlier download of the same id left.
      state->verified[rid] = std::move(*bytes);
      return nlohmann::ordered_json();
    });
  }
  if (name == "install") {
    return in_background(call, [state, rid = *rid]() -> std::expected<nlohmann::ordered_json, std::string> {
      std::string bytes;
      {
        std::lock_guard lock(state->mutex);
        const auto found = state->verified.find(rid);
        if (found == state->verified.end()) return std::unexpected(std::string("This update has not been downloaded."));
        // The bytes are moved out and the entry erased under one lock, so two installs of one id
        // cannot both write; the second is told it was not downloaded, and a failed install needs
        // a new download.
        bytes = std::move(found->second);
        state->verified.erase(found);
      }
      return install(*state, bytes);
    });
  }
  if (name == "download_and_install") {
    return in_background(call, [state, rid = *rid, on_event = channel_of(call)]()
                                   -> std::expected<nlohmann::ordered_json, std::string> {
      const auto bytes = download(*state, rid, on_event);
      if (!bytes) return std::unexpected(bytes.error());
      // These bytes never enter state.verified, so a later install with this id finds nothing.
      return install(*state, *bytes);
    });
  }
  // Any other name is refused, quoting the call's full command.
  call.responder.reject(call.cmd + " is not available on this platform");
}

std::optional<std::filesystem::path> installed_program(UpdaterState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.installed) return std::nullopt;
  return state.program;
}

}  // namespace lumen
