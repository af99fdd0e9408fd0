#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "src/shell/window.hpp"

namespace lumen::gtk {

struct Shell;

// Window "main": a frameless GTK window holding the web view.
class MainWindow final : public Window {
 public:
  MainWindow(Shell& shell, GtkWindow* window, WebKitWebView* view);

  const std::string& label() const override { return label_; }
  WindowOutcome hide() override;
  WindowOutcome show() override;
  WindowOutcome unminimize() override;
  WindowOutcome set_focus() override;

  WindowOutcome minimize();
  WindowOutcome maximize();
  WindowOutcome unmaximize();
  WindowOutcome toggle_maximize();
  // Asks the window's listeners; closes the window unless one of them prevents it.
  void request_close();
  WindowOutcome start_dragging();
  bool is_visible() const;
  bool is_maximized() const;
  // Whether a hide came before the window was first shown (a start with the window hidden).
  bool hidden_before_shown() const { return hidden_before_shown_; }

  // The last button press on the web view, from which a window move starts.
  void remember_press(const GdkEventButton& press);

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  Shell& shell_;
  std::string label_ = "main";
  GtkWindow* window_;
  WebKitWebView* view_;
  GdkEventButton last_press_{};
  bool has_press_ = false;
  bool shown_ = false;
  bool hidden_before_shown_ = false;
};

}  // namespace lumen::gtk
