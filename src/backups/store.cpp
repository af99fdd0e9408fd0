/*
 * Moves a source's sent state between accounts. The source itself holds one account's cloud
 * folder, figures and index, while the other accounts' states wait in store.elsewhere, one entry
 * per source and account. seen_by and sent_index read from whichever place belongs to the asked
 * account. take_turn swaps that account's state in and parks the previous one, and forget_source
 * drops both places.
 */
#include "src/backups/store.hpp"

#include <algorithm>
#include <optional>

namespace lumen {
namespace {

std::vector<SentElsewhere>::const_iterator find_elsewhere(const Store& store, const std::string& source_id,
                                                          const std::string& account) {
  return std::find_if(store.elsewhere.begin(), store.elsewhere.end(), [&](const SentElsewhere& sent) {
    return sent.source_id == source_id && sent.account == account;
  });
}

}  // namespace

BackupSource seen_by(const Store& store, const BackupSource& source, const std::string& account) {
  if (sent_for(source, account)) return source;
  // An account that sent nothing sees the source with an empty cloud folder, zero figures and no
  // account; an empty account never matches a parked entry.
  BackupSource seen{source.id, source.path, source.name, "", source.paused, 0, 0, 0, ""};
  const auto sent = account.empty() ? store.elsewhere.end() : find_elsewhere(store, source.id, account);
  if (sent == store.elsewhere.end()) return seen;
  seen.driveRootId = sent->driveRootId;
  seen.lastRun = sent->lastRun;
  seen.fileCount = sent->fileCount;
  seen.byteSize = sent->byteSize;
  seen.account = account;
  return seen;
}

const SourceIndex* sent_index(const Store& store, const std::string& source_id, const std::string& account) {
  // An empty account owns nothing: sent_for never matches it, and take_turn never parks a state
  // under it.
  if (account.empty()) return nullptr;
  const auto source = std::find_if(store.sources.begin(), store.sources.end(),
                                   [&](const BackupSource& listed) { return listed.id == source_id; });
  if (source != store.sources.end() && sent_for(*source, account)) {
    const auto entry = store.index.find(source_id);
    return entry == store.index.end() ? nullptr : &entry->second;
  }
  const auto sent = find_elsewhere(store, source_id, account);
  return sent == store.elsewhere.end() ? nullptr : &sent->index;
}

void take_turn(Store& store, BackupSource& source, const std::string& account) {
  if (sent_for(source, account)) return;
  SourceIndex& own = store.index[source.id];
  std::optional<SentElsewhere> comes_back;
  if (const auto sent = find_elsewhere(store, source.id, account); sent != store.elsewhere.end()) {
    // The entry is moved out before it is erased, since erasing would destroy its index; it comes
    // back only after the outgoing state is parked.
    comes_back = std::move(store.elsewhere[static_cast<std::size_t>(sent - store.elsewhere.begin())]);
    store.elsewhere.erase(sent);
  }
  // A state without an account (from before runs named theirs) is nobody's to come back to.
  if (!source.account.empty()) {
    store.elsewhere.push_back(SentElsewhere{source.id, source.account, source.driveRootId, source.lastRun,
                                            source.fileCount, source.byteSize, std::move(own)});
  }
  // Cleared either way: own was either moved from when parked, or held records of no account,
  // which nobody may reuse.
  own.clear();
  source.account = account;
  source.driveRootId.clear();
  source.lastRun = source.fileCount = source.byteSize = 0;
  // With no returning state the account starts blank, so its next run finds no records and sends
  // every file again.
  if (!comes_back) return;
  source.driveRootId = std::move(comes_back->driveRootId);
  source.lastRun = comes_back->lastRun;
  source.fileCount = comes_back->fileCount;
  source.byteSize = comes_back->byteSize;
  own = std::move(comes_back->index);
}

void forget_source(Store& store, const std::string& source_id) {
  store.index.erase(source_id);
  std::erase_if(store.elsewhere, [&](const SentElsewhere& sent) { return sent.source_id == source_id; });
}

}  // namespace lumen
