/*
 * Drives the X display directly for the window tests, outside WebDriver's reach. It can own the
 * system-tray selection, inject Ctrl+key presses with XTest, and play the source side of an XDND
 * file drag. Each object opens its own display connection, keeps it behind a void pointer so the
 * header needs no Xlib, and closes it in its destructor. A FileDrag is used in three steps:
 * construction takes the XdndSelection, hover_over_window picks a target and waits for XdndStatus,
 * and drop waits for XdndFinished while serving the window's requests for the URI list.
 */
#include "e2e/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace lumen::e2e {

TrayHostStandIn::TrayHostStandIn() {
  // XOpenDisplay(nullptr) connects to the display named by DISPLAY; on failure owned_ stays false
  // and the destructor skips the close.
  Display* x = XOpenDisplay(nullptr);
  display_ = x;
  if (x == nullptr) return;
  // A 1×1 window that is never mapped is enough to own a selection.
  const ::Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(x, selection, owner, CurrentTime);
  // XSync makes the server process the ownership change before it is read back.
  XSync(x, False);
  // The owner is read back from the server rather than assumed from the set call.
  owned_ = XGetSelectionOwner(x, selection) == owner;
}

// Closing the connection destroys the window, and with it the selection goes.
TrayHostStandIn::~TrayHostStandIn() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

// Each press opens a fresh connection and closes it again before returning.
bool press_with_control(char key) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  bool sent = XTestQueryExtension(x, &event_base, &error_base, &major, &minor) != False;
  const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
  // The character becomes a one-character keysym name, so 'r' becomes "r"; a character with no
  // keysym or no key in the current keymap yields keycode 0, and then nothing is sent.
  const KeyCode pressed = XKeysymToKeycode(x, XStringToKeysym(std::string(1, key).c_str()));
  sent = sent && control != 0 && pressed != 0;
  if (sent) {
    const int screen = DefaultScreen(x);
    // The pointer is moved to the screen centre first, since without a window manager the focus
    // follows it; on a 1280×1024 screen that is (640, 512).
    XTestFakeMotionEvent(x, screen, DisplayWidth(x, screen) / 2, DisplayHeight(x, screen) / 2, CurrentTime);
    // The presses are nested as a person types them: Control down, key down, key up, Control up.
    XTestFakeKeyEvent(x, control, True, CurrentTime);
    XTestFakeKeyEvent(x, pressed, True, CurrentTime);
    XTestFakeKeyEvent(x, pressed, False, CurrentTime);
    XTestFakeKeyEvent(x, control, False, CurrentTime);
    // XSync makes sure the server has received the events before the connection is closed.
    XSync(x, False);
  }
  XCloseDisplay(x);
  return sent;
}

namespace {

Atom atom(Display* x, const char* name) { return XInternAtom(x, name, False); }

// Any window carrying an XdndAware property of any type counts as taking drops; one long is enough
// to learn whether the property exists.
bool takes_drops(Display* x, ::Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool aware = XGetWindowProperty(x, window, atom(x, "XdndAware"), 0, 1, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data) == Success && type != None;
  if (data != nullptr) XFree(data);
  return aware;
}

// Without a window manager the program's windows are the root's own children.
std::pair<::Window, XWindowAttributes> largest_drop_window(Display* x) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::pair<::Window, XWindowAttributes> best{0, {}};
  // Only the root's direct children are searched.
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return best;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes seen{};
    if (XGetWindowAttributes(x, children[i], &seen) == 0 || seen.map_state != IsViewable) continue;
    if (!takes_drops(x, children[i])) continue;
    // The first candidate always beats the zero-area start; when two areas are equal, the earlier
    // child is kept.
    if (seen.width * seen.height > best.second.width * best.second.height) best = {children[i], seen};
  }
  if (children != nullptr) XFree(children);
  return best;
}

}  // namespace

// Owning XdndSelection sends the target's requests for the dragged data to this client's source
// window.
FileDrag::FileDrag(std::vector<std::string> uris) : uris_(std::move(uris)) {
  Display* x = XOpenDisplay(nullptr);
  display_ = x;
  if (x == nullptr) return;
  source_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x, atom(x, "XdndSelection"), source_, CurrentTime);
  XSync(x, False);
}

FileDrag::~FileDrag() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

// In XDND client messages data.l[0] always holds the source window; the four remaining longs
// depend on the message.
void FileDrag::send(unsigned long type, long l1, long l2, long l3, long l4) {
  Display* x = static_cast<Display*>(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target_;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(source_);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  // Sent with an empty event mask, the message goes to the client that created the target window.
  XSendEvent(x, target_, False, NoEventMask, &event);
  XFlush(x);
}

void FileDrag::answer_selection_request(void* raw) {
  Display* x = static_cast<Display*>(display_);
  const XSelectionRequestEvent& request = static_cast<XEvent*>(raw)->xselectionrequest;
  std::string list;
  for (const auto& uri : uris_) list += uri + "\r\n";
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  // Any target other than text/uri-list is answered with property None, which the requestor takes
  // as a refusal.
  reply.xselection.property = None;
  if (request.target == atom(x, "text/uri-list")) {
    XChangeProperty(x, request.requestor, request.property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(x, request.requestor, False, NoEventMask, &reply);
  XFlush(x);
}

// Reads the source's events until a message of this type arrives, answering the window's asks
// for the dragged data meanwhile.
bool FileDrag::wait_for_message(unsigned long type, int ms) {
  Display* x = static_cast<Display*>(display_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // All queued events are drained before sleeping; any other client message is read and dropped.
    while (XPending(x) > 0) {
      XEvent event{};
      XNextEvent(x, &event);
      // Selection requests are answered even while a different message is awaited, because the
      // window asks for the data before it sends XdndFinished.
      if (event.type == SelectionRequest) answer_selection_request(&event);
      if (event.type == ClientMessage && event.xclient.message_type == type) return true;
    }
    // poll on the connection's socket wakes the loop as soon as events arrive, and at the latest
    // every 50 ms to check the deadline.
    pollfd wait{ConnectionNumber(x), POLLIN, 0};
    ::poll(&wait, 1, 50);
  }
  return false;
}

bool FileDrag::hover_over_window() {
  Display* x = static_cast<Display*>(display_);
  if (x == nullptr) return false;
  const auto [window, where] = largest_drop_window(x);
  if (window == 0) return false;
  target_ = window;
  // The window is a child of the root, so its x and y are already screen coordinates: x 100 with
  // width 800 gives a centre of 500.
  const int px = where.x + where.width / 2, py = where.y + where.height / 2;
  XTestFakeMotionEvent(x, DefaultScreen(x), px, py, CurrentTime);
  // Protocol version 5; up to three types are named in the message itself.
  send(atom(x, "XdndEnter"), 5L << 24, static_cast<long>(atom(x, "text/uri-list")), None, None);
  // The position packs x into the high 16 bits and y into the low 16 bits, so (500, 300) becomes
  // (500 << 16) | 300.
  send(atom(x, "XdndPosition"), 0, (static_cast<long>(px) << 16) | py, CurrentTime,
       static_cast<long>(atom(x, "XdndActionCopy")));
  return wait_for_message(atom(x, "XdndStatus"), 5000);
}

bool FileDrag::drop() {
  Display* x = static_cast<Display*>(display_);
  // target_ is set by hover_over_window, so a drop without an earlier hover fails at once.
  if (x == nullptr || target_ == 0) return false;
  send(atom(x, "XdndDrop"), 0, CurrentTime, None, None);
  // The window fetches and handles the data before it finishes, so this wait is allowed twice as
  // long as the hover's.
  return wait_for_message(atom(x, "XdndFinished"), 10000);
}

}  // namespace lumen::e2e
