// What the window tests do on the X display itself, where WebDriver does not reach.
#pragma once

#include <string>
#include <vector>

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

// A drag of files from another program, as a file manager makes one: an X client of its own that
// speaks the drag-and-drop protocol (XDND) to the program's window, so the drag reaches the window
// as it does on a desktop, through the X server and GTK, not through the page.
class FileDrag {
 public:
  // The drag carries these file URIs ("file:///…").
  explicit FileDrag(std::vector<std::string> uris);
  ~FileDrag();
  FileDrag(const FileDrag&) = delete;
  FileDrag& operator=(const FileDrag&) = delete;

  // Moves the drag over the middle of the largest window that takes drops; true once that
  // window has answered.
  bool hover_over_window();
  // Drops there, hands the URIs over when the window asks, and waits for its finish; true once
  // the window said it finished.
  bool drop();

 private:
  bool wait_for_message(unsigned long type, int ms);
  void answer_selection_request(void* event);
  void send(unsigned long type, long l1, long l2, long l3, long l4);

  void* display_ = nullptr;
  unsigned long source_ = 0;
  unsigned long target_ = 0;
  std::vector<std::string> uris_;
};

}  // namespace lumen::e2e
