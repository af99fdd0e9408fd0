/*
 * Per-account turns: construction waits until the account leaves `busy` and claims it; destruction
 * releases it.
 */
#include "src/backups/account_turns.hpp"

#include <utility>

namespace lumen {

AccountTurn::AccountTurn(AccountTurns& turns, std::string account) : turns_(turns), account_(std::move(account)) {
  std::unique_lock lock(turns_.mutex);
  turns_.turn_ended.wait(lock, [&] { return !turns_.busy.contains(account_); });
  turns_.busy.insert(account_);
}

AccountTurn::~AccountTurn() {
  {
    const std::lock_guard lock(turns_.mutex);
    turns_.busy.erase(account_);
  }
  // Wakes every waiter, since waiters for all accounts share one condition variable.
  turns_.turn_ended.notify_all();
}

}  // namespace lumen
