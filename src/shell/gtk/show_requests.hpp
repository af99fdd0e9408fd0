#pragma once

#include <functional>

namespace lumen::gtk {

// Watches the show-request pipe (platform/show_requests.hpp) on the event loop, which calls
// `on_request` on the main thread for each batch of requests once it runs.
void watch_show_requests(int fd, std::function<void()> on_request);

}  // namespace lumen::gtk
