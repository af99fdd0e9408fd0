#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_set>

namespace lumen {

// The accounts whose backup folders are being found or made. Two runs that each looked for
// "Backups" before the other had made it would each make one, so one account's finds take
// turns; other accounts' go on meanwhile.
struct AccountTurns {
  std::mutex mutex;  // guards busy; held only to wait for or change a turn, never across a request
  std::condition_variable turn_ended;
  std::unordered_set<std::string> busy;
};

// The account's turn, held from construction (which waits for it) to destruction.
class AccountTurn {
 public:
  AccountTurn(AccountTurns& turns, std::string account);
  ~AccountTurn();
  AccountTurn(const AccountTurn&) = delete;
  AccountTurn& operator=(const AccountTurn&) = delete;

 private:
  AccountTurns& turns_;
  std::string account_;
};

}  // namespace lumen
