/*
 * Starts GTK, builds the single Shell, creates window "main", runs the setup hook and then the GTK
 * main loop until an exit is requested. GtkHost gives the core its view of the shell: the
 * arguments, the window by label, the tray, and exit requests, which store the code and quit the
 * loop. Events from the core are posted to the main loop before they reach the page. After the
 * loop returns, the exit hook runs once and the process ends with the stored code.
 */
#include "src/shell/gtk/run_app.hpp"

#include <glib-unix.h>
#include <signal.h>

#include "src/shell/automation_mode.hpp"
#include "src/shell/fatal.hpp"
#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/shell.hpp"
#include "src/shell/setup_hook.hpp"

namespace lumen::gtk {
namespace {

// The shell's side of the host's window and tray operations.
class GtkHost final : public ShellHost {
 public:
  explicit GtkHost(Shell& shell) : shell_(shell) {}

  std::vector<std::string> args() const override { return shell_.args; }

  std::shared_ptr<Window> window(std::string_view label) override {
    // Only the label of window "main" matches; any other label gives null.
    if (shell_.main_window && shell_.main_window->label() == label) return shell_.main_window;
    return nullptr;
  }

  std::optional<Icon> default_window_icon() const override { return shell_.context.default_window_icon; }

  std::expected<void, std::string> build_tray(TraySettings settings) override {
    return build_status_icon(shell_, std::move(settings));
  }

  bool tray_host_present() const override { return shell_.tray_host_present; }

  void request_exit(int code) override {
    shell_.exit_code = code;
    // Only stops the loop; the exit hook and the end of the process follow in run_app once
    // gtk_main returns.
    gtk_main_quit();
  }

 private:
  Shell& shell_;
};

EventSink event_sink(Shell& shell) {
  return [&shell](const std::string& event, const std::string& payload) {
    // The event and payload are copied into the posted work so that they outlive the sink's call,
    // which may come from another thread; nothing is delivered once no window exists.
    post_to_main([&shell, event, payload] {
      if (shell.main_window) deliver_event(shell, event, payload);
    });
  };
}

// A request from the system or the terminal to end takes the same orderly way as Quit.
gboolean on_end_signal(gpointer data) {
  static_cast<Shell*>(data)->core->host->request_exit(0);
  // Keeping the source lets a second signal request the exit again.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void run_exit_hook(Shell& shell) {
  if (shell.exit_hook_ran) return;
  // Set before the hook runs, so a call made from inside the hook does not run it twice.
  shell.exit_hook_ran = true;
  if (shell.builder.before_exit) shell.builder.before_exit(shell.handle());
}

std::expected<void, std::string> run_app(ShellBuilder builder, config::AppContext context,
                                         std::vector<std::string> args) {
  // The status icon and the accessibility bridge would otherwise look for a session bus
  // that may not exist; neither is needed to run.
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return std::unexpected(std::string("failed to initialise GTK: no display is available"));
  }
  g_set_prgname(std::string(config::kIdentifier).c_str());
  g_set_application_name(std::string(context.package.name).c_str());

  // Lives until the process ends; the loop's callbacks hold pointers into it.
  auto* shell = new Shell{};
  shell->builder = std::move(builder);
  shell->context = std::move(context);
  shell->args = std::move(args);
  shell->automation = automation_requested(shell->args);
  shell->core = std::make_shared<AppCore>(event_sink(*shell));
  shell->core->host = std::make_shared<GtkHost>(*shell);
  shell->updater = make_updater_state(shell->context);

  if (shell->context.default_window_icon) {
    const auto& png = shell->context.default_window_icon->png;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader != nullptr && gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    }
    if (loader != nullptr) g_object_unref(loader);
  }

  shell->main_window = create_main_window(*shell);
  run_setup_hook(shell->builder.setup, shell->handle());
  // The setup hook may hide the window, and in that case it stays hidden until something shows it.
  if (shell->context.window.visible && !shell->main_window->hidden_before_shown()) {
    gtk_widget_show(GTK_WIDGET(shell->main_window->gtk_window()));
  }
  g_unix_signal_add(SIGTERM, on_end_signal, shell);
  g_unix_signal_add(SIGINT, on_end_signal, shell);
  gtk_main();
  run_exit_hook(*shell);
  end_process(shell->exit_code);
}

}  // namespace lumen::gtk
