/*
 * Checks choose_tray_backend over all four combinations of the two host flags. An XEmbed tray
 * manager wins whenever present. The StatusNotifier item is chosen only when the watcher is the
 * sole host. With neither host present, the XEmbed icon is still chosen.
 */
#include "src/shell/gtk/tray_backend.hpp"

#include <gtest/gtest.h>

namespace lumen::gtk {
namespace {

struct Case {
  TrayHosts hosts;
  TrayBackend expected;
};

TEST(TrayBackend, XembedWhereItExistsStatusNotifierOnlyWhereItAloneExists) {
  const Case cases[] = {
      {{.xembed_tray = true, .status_notifier_watcher = false}, TrayBackend::xembed_icon},
      {{.xembed_tray = true, .status_notifier_watcher = true}, TrayBackend::xembed_icon},
      {{.xembed_tray = false, .status_notifier_watcher = true}, TrayBackend::status_notifier_item},
      // No host yet: the XEmbed icon waits invisibly for a tray manager.
      {{.xembed_tray = false, .status_notifier_watcher = false}, TrayBackend::xembed_icon},
  };
  for (const auto& c : cases) {
    // Streaming both flags names the failing combination in the message.
    EXPECT_EQ(choose_tray_backend(c.hosts), c.expected)
        << "xembed " << c.hosts.xembed_tray << ", watcher " << c.hosts.status_notifier_watcher;
  }
}

}  // namespace
}  // namespace lumen::gtk
