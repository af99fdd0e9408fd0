#pragma once

#include <functional>

namespace lumen {

// Runs work on a new thread that nobody joins. False when the system refuses the thread;
// work has then not run and never will.
[[nodiscard]] bool start_detached(std::function<void()> work);

}  // namespace lumen
