// What the window tests do on the X display itself, where WebDriver does not reach.
#pragma once

namespace lumen::e2e {

// An XEmbed tray manager as the program's probe sees one: the tray selection of screen 0 of
// the test's display, owned while this object lives. It embeds no icon.
class TrayHostStandIn {
 public:
  TrayHostStandIn();
  ~TrayHostStandIn();
  TrayHostStandIn(const TrayHostStandIn&) = delete;
  TrayHostStandIn& operator=(const TrayHostStandIn&) = delete;
  bool owned() const { return owned_; }

 private:
  void* display_ = nullptr;
  bool owned_ = false;
};

// Presses Ctrl and the key as a person does, through the X server, with the pointer over the
// middle of the screen (without a window manager the keyboard follows the pointer). Keys that
// WebDriver types go to the page and never pass the window. False when it could not be sent.
bool press_with_control(char key);

}  // namespace lumen::e2e
