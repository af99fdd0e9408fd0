#include "e2e/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

namespace lumen::e2e {

TrayHostStandIn::TrayHostStandIn() {
  Display* x = XOpenDisplay(nullptr);
  display_ = x;
  if (x == nullptr) return;
  const ::Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(x, selection, owner, CurrentTime);
  XSync(x, False);
  owned_ = XGetSelectionOwner(x, selection) == owner;
}

// Closing the connection destroys the window, and with it the selection goes.
TrayHostStandIn::~TrayHostStandIn() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool press_with_control(char key) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  bool sent = XTestQueryExtension(x, &event_base, &error_base, &major, &minor) != False;
  const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
  const KeyCode pressed = XKeysymToKeycode(x, XStringToKeysym(std::string(1, key).c_str()));
  sent = sent && control != 0 && pressed != 0;
  if (sent) {
    const int screen = DefaultScreen(x);
    XTestFakeMotionEvent(x, screen, DisplayWidth(x, screen) / 2, DisplayHeight(x, screen) / 2, CurrentTime);
    XTestFakeKeyEvent(x, control, True, CurrentTime);
    XTestFakeKeyEvent(x, pressed, True, CurrentTime);
    XTestFakeKeyEvent(x, pressed, False, CurrentTime);
    XTestFakeKeyEvent(x, control, False, CurrentTime);
    XSync(x, False);
  }
  XCloseDisplay(x);
  return sent;
}

}  // namespace lumen::e2e
