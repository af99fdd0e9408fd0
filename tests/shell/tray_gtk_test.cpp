// The tray on a real display and session bus: which hosts the probe sees, which backend the
// tray takes, and the menu that both backends share.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/temp_dir.hpp"
#include "src/shell/gtk/tray_gtk.hpp"
#include "support/host_env.hpp"

// Xlib defines None and friends as macros, so it comes after GoogleTest.
#include <gdk/gdkx.h>

namespace lumen::gtk {
namespace {

// This is the bus name the probe looks for; a test that claims it makes a StatusNotifier watcher
// appear.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Takes an X selection from a window of its own, as a tray manager does.
void own_selection(const std::string& name) {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // The 1x1 window is never mapped; only its ownership of the selection matters.
  const ::Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x, XInternAtom(x, name.c_str(), False), owner, CurrentTime);
  // XSync waits until the server has handled the ownership change, so the probe that runs next
  // sees it.
  XSync(x, False);
}

// Takes a well-known name on the session bus from a connection of its own, as a panel does.
// The connection stays open for the rest of the test process.
bool own_bus_name(const char* name) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without a session bus address there is no bus to join, and the caller's assertion fails.
  if (address == nullptr) return false;
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  // A new connection of its own, unlike a shared one, holds the name as a separate peer.
  // MESSAGE_BUS_CONNECTION makes it register with the bus before returning.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
  if (connection == nullptr) return false;
  // With the DO_NOT_QUEUE flag, RequestName fails at once if another peer holds the name. Reply
  // code 1 means this connection became the primary owner; any other reply returns false.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == kPrimaryOwner;
}

std::vector<std::uint8_t> png_bytes() {
  // A 16x16 RGBA image filled with one colour and encoded as PNG gives a readable icon payload.
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  gdk_pixbuf_fill(image, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(image);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

// When given, chosen collects the id of each activated menu item in order; with nullptr the ids
// are dropped.
TraySettings tray_settings(std::vector<std::string>* chosen = nullptr) {
  TraySettings settings;
  settings.icon.png = png_bytes();
  settings.tooltip = "Lumenhold Drive";
  settings.menu = Menu{{MenuItem{"show", "Open Lumenhold Drive", true, std::nullopt},
                        MenuItem{"quit", "Quit", true, std::nullopt}}};
  settings.menu_on_left_click = false;
  settings.on_menu_event = [chosen](const AppHandle&, const MenuEvent& event) {
    if (chosen != nullptr) chosen->push_back(event.id);
  };
  return settings;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every test gets its own runtime folder, set before GLib first reads it.
class TrayOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_RUNTIME_DIR", runtime_.path().string());
    // gtk_init_check returns false when no display can be opened, and the test stops there with
    // that message.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the tray tests need a display";
  }

  // The StatusNotifier backend writes its icon into this folder under the runtime directory, as
  // the tests below check.
  std::filesystem::path icon_folder() const { return runtime_.path() / "com.lumenhold.drive"; }

  testing::TempDir runtime_;
  testing::ScopedEnv env_;
  Shell shell_{};
};

TEST_F(TrayOnDisplay, SeesNoHostOnABareDisplayAndBus) {
  // Without a private bus, a watcher already on the session could be seen, and the expectation of
  // no host would not hold.
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under a private session bus";
  const TrayHosts hosts = probe_tray_hosts();
  EXPECT_FALSE(hosts.xembed_tray);
  EXPECT_FALSE(hosts.status_notifier_watcher);
}

TEST_F(TrayOnDisplay, SeesOnlyTheTrayManagerOfItsOwnScreen) {
  // The probe ignores the tray selection of screen 1; only the one for screen 0 counts.
  own_selection("_NET_SYSTEM_TRAY_S1");
  EXPECT_FALSE(probe_tray_hosts().xembed_tray);
  own_selection("_NET_SYSTEM_TRAY_S0");
  EXPECT_TRUE(probe_tray_hosts().xembed_tray);
}

TEST_F(TrayOnDisplay, SeesTheStatusNotifierWatcherOnTheSessionBus) {
  ASSERT_TRUE(own_bus_name(kWatcherName));
  EXPECT_TRUE(probe_tray_hosts().status_notifier_watcher);
}

TEST_F(TrayOnDisplay, WithoutASessionBusThereIsNoWatcher) {
  // nullopt unsets the variable, so the probe has no bus address to connect to.
  env_.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EXPECT_FALSE(probe_tray_hosts().status_notifier_watcher);
}

TEST_F(TrayOnDisplay, StatusNotifierItemTakesTheIconFromAPrivateFolder) {
  ASSERT_TRUE(own_bus_name(kWatcherName));
  auto settings = tray_settings();
  const std::string png(settings.icon.png.begin(), settings.icon.png.end());
  // With only the watcher present, the StatusNotifier path is taken, and it writes the icon's PNG
  // bytes to disk.
  ASSERT_TRUE(build_status_icon(shell_, std::move(settings)).has_value());

  struct stat folder {};
  ASSERT_EQ(::stat(icon_folder().c_str(), &folder), 0);
  // Mode 0700: only the owner may list or enter the icon folder.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(read_bytes(icon_folder() / "lumenhold-drive-tray.png"), png);
}

TEST_F(TrayOnDisplay, XembedTrayManagerKeepsTheStatusIconEvenWithAWatcher) {
  own_selection("_NET_SYSTEM_TRAY_S0");
  ASSERT_TRUE(own_bus_name(kWatcherName));
  ASSERT_TRUE(build_status_icon(shell_, tray_settings()).has_value());
  // The XEmbed backend is chosen even though a watcher exists, so no icon folder is created.
  EXPECT_FALSE(std::filesystem::exists(icon_folder()));
}

TEST_F(TrayOnDisplay, UnreadableIconIsRefused) {
  auto settings = tray_settings();
  // These bytes do not decode as an image, so the build returns an error instead of an icon.
  settings.icon.png = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  const auto built = build_status_icon(shell_, std::move(settings));
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "the tray icon's image is not a readable PNG image");
}

TEST_F(TrayOnDisplay, MenuItemsReportTheirIds) {
  std::vector<std::string> chosen;
  Tray tray{&shell_, tray_settings(&chosen)};
  // The menu is built from the Tray alone, without any status icon, so it is checked apart from
  // both backends.
  GtkMenu* menu = build_tray_menu(tray);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  std::vector<std::string> labels;
  for (GList* item = items; item != nullptr; item = item->next) {
    labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
    // Activating an item calls on_menu_event with the item's id, which tray_settings records in
    // chosen.
    gtk_menu_item_activate(GTK_MENU_ITEM(item->data));
  }
  // This frees only the list; the items still belong to the menu.
  g_list_free(items);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Lumenhold Drive", "Quit"}));
  EXPECT_EQ(chosen, (std::vector<std::string>{"show", "quit"}));
}

}  // namespace
}  // namespace lumen::gtk
