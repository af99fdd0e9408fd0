#include "src/transfers/detached_thread.hpp"

#include <system_error>
#include <thread>

namespace lumen {

bool start_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    // Out of threads or memory for a stack: the caller reports it; the process goes on.
    return false;
  }
}

}  // namespace lumen
