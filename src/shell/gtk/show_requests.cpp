#include "src/shell/gtk/show_requests.hpp"

#include <glib-unix.h>

#include "platform/show_requests.hpp"

namespace lumen::gtk {
namespace {

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
  if (platform::take_show_requests(fd)) (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_show_requests(int fd, std::function<void()> on_request) {
  // Lives until the process ends, like the watch.
  auto* callback = new std::function<void()>(std::move(on_request));
  g_unix_fd_add(fd, G_IO_IN, on_readable, callback);
}

}  // namespace lumen::gtk
