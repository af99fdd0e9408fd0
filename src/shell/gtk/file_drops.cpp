/*
 * Turns file drops on the web view into page events. Each handler first checks that the drag
 * offers a text/uri-list, and otherwise returns without handling it so the web view handles it. A
 * drop sets Shell::drop_pending and requests the data; the data handler acts only while that flag
 * is set, turns the URIs into local paths, finishes the drag and emits the paths.
 */
#include <string>

#include <nlohmann/json.hpp>

#include "src/shell/gtk/shell.hpp"

namespace lumen::gtk {
namespace {

// Files dropped on the window reach the page as the events "lumen://drag-over",
// "lumen://drag-leave" and "lumen://drag-drop" (with the absolute paths); the web view
// itself never sees the drop, so it cannot open a dropped file in place of the app.

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    // Atoms are interned, so comparing them by value matches the target.
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

nlohmann::ordered_json position(gint x, gint y) { return {{"x", x}, {"y", y}}; }

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!offers_files(context)) return FALSE;
  (void)static_cast<Shell*>(data)->handle().emit("lumen://drag-over", {{"position", position(x, y)}});
  // Reporting copy tells the drag source the drop is accepted here.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  if (!offers_files(context)) return;
  (void)static_cast<Shell*>(data)->handle().emit("lumen://drag-leave", nullptr);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!offers_files(context)) return FALSE;
  // The flag is set before the data is requested, so the data handler can tell this request apart
  // from others.
  static_cast<Shell*>(data)->drop_pending = true;
  gtk_drag_get_data(widget, context, uri_list(), time);
  // Stopping the emission keeps the web view's own handler from taking the drop.
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // Data that arrives with no pending drop goes on to the web view untouched.
  if (!shell.drop_pending) return;
  shell.drop_pending = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    // URIs that are not local files make g_filename_from_uri return null and are skipped.
    if (path != nullptr) paths.push_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  // Success is TRUE and delete is FALSE, so the source keeps its files.
  gtk_drag_finish(context, TRUE, FALSE, time);
  (void)shell.handle().emit("lumen://drag-drop", {{"paths", paths}, {"position", position(x, y)}});
}

}  // namespace

void connect_file_drops(Shell& shell, WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
}

}  // namespace lumen::gtk
