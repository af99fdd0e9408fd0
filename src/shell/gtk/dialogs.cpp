/*
 * Serves the page's dialog commands: dialog_command sends open and save to a GTK native file
 * chooser and message to a GTK message dialog, both built from the call's options. Each shown
 * dialog keeps its Invocation in a heap-allocated Pending or PendingMessage, which the response
 * handler answers and deletes, so the command returns before the user chooses. In automation mode
 * no dialog is built: take_dialog_answer supplies the choice, which is checked against the same
 * reply shapes before the call is answered or rejected. Replies go out as compact JSON text.
 */
#include "src/shell/gtk/dialogs.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/gtk/dialog_answers.hpp"
#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/shell.hpp"
#include "src/shell/json_text.hpp"

namespace lumen::gtk {
namespace {

// The dialog options: the "options" object of the call, or the call's own arguments.
nlohmann::json options_of(const Invocation& call) {
  // A payload that is raw bytes or a non-object JSON value yields empty options, so every option
  // falls back to its default.
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (json == nullptr || !json->is_object()) return nlohmann::json::object();
  const auto options = json->find("options");
  // Example: {"options":{"multiple":true}} gives {"multiple":true}; a payload {"multiple":true}
  // with no "options" key is used as it stands.
  return options != json->end() && options->is_object() ? *options : *json;
}

bool flag(const nlohmann::json& options, const char* key) {
  const auto found = options.find(key);
  // Only a real boolean true counts; the string "true" or the number 1 reads as false.
  return found != options.end() && found->is_boolean() && found->get<bool>();
}

std::string text(const nlohmann::json& options, const char* key) {
  const auto found = options.find(key);
  // A missing or non-string value gives an empty string, which callers treat as unset.
  return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Holds the call until the chooser responds; multiple picks the shape of the reply.
struct Pending {
  Invocation call;
  bool multiple = false;
};

std::string take_path(GFile* file) {
  gchar* path = g_file_get_path(file);
  // g_file_get_path gives null for a file with no local path, and that becomes an empty string.
  std::string result = path != nullptr ? path : "";
  g_free(path);
  return result;
}

// What the page gets from a file chooser: null when cancelled, else the one path, or the list
// of paths when several may be chosen.
nlohmann::json chooser_reply(bool multiple, const std::optional<std::vector<std::string>>& chosen) {
  if (!chosen) return nullptr;
  // When several files may be chosen, the reply is always the list, possibly empty, such as
  // ["/a","/b"].
  if (multiple) return *chosen;
  // For a single choice, an accept with no file answers null; otherwise only the first path is
  // sent, so ["/a","/b"] gives "/a".
  if (chosen->empty()) return nullptr;
  return chosen->front();
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) paths.push_back(take_path(G_FILE(item->data)));
  // The list and each GFile in it belong to the caller; they are released only after their paths
  // are copied.
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::vector<std::string>> chosen;
  // Any response other than accept, such as cancel or closing the dialog, leaves chosen unset, so
  // the reply is null.
  if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_paths(GTK_FILE_CHOOSER(dialog));
  pending->call.responder.reply(compact_json(chooser_reply(pending->multiple, chosen)));
  // The Pending and the chooser were both made for this one response, so the handler frees both
  // here.
  delete pending;
  g_object_unref(dialog);
}

void reply_or_reject(const Invocation& call, const std::expected<nlohmann::json, std::string>& reply) {
  if (reply) {
    call.responder.reply(compact_json(*reply));
  } else {
    call.responder.reject(reply.error());
  }
}

// Automation mode: the test's queued choice stands in for the user's.
std::expected<nlohmann::json, std::string> queued_chooser_reply(bool multiple) {
  const auto answer = take_dialog_answer();
  if (!answer) return std::unexpected(answer.error());
  const auto is_path = [](const nlohmann::json& path) { return path.is_string(); };
  // Null means cancel, whether or not several files were allowed.
  if (answer->is_null()) return chooser_reply(multiple, std::nullopt);
  // A single string is a one-element list, so "/tmp/a" answers ["/tmp/a"] with multiple, or
  // "/tmp/a" without it.
  if (answer->is_string()) return chooser_reply(multiple, std::vector<std::string>{answer->get<std::string>()});
  // Every element must be a string; an empty array answers [] with multiple, or null without it.
  if (answer->is_array() && std::all_of(answer->begin(), answer->end(), is_path)) {
    return chooser_reply(multiple, answer->get<std::vector<std::string>>());
  }
  return std::unexpected("a file chooser's queued answer is a path, a list of paths or null: " + answer->dump());
}

void show_chooser(Shell& shell, Invocation call, bool save) {
  const auto options = options_of(call);
  // A save chooser ignores directory and multiple, so it always picks one file name.
  const bool directory = !save && flag(options, "directory");
  const bool multiple = !save && flag(options, "multiple");
  // In automation mode the call is answered before any GTK object is created.
  if (shell.automation) return reply_or_reject(call, queued_chooser_reply(multiple));
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text(options, "title");
  // The default title follows the same precedence as the action: save, then folder, then open.
  if (title.empty()) title = save ? "Save File" : directory ? "Open Folder" : "Open File";
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), shell.main_window->gtk_window(), action, nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, multiple ? TRUE : FALSE);
  // GTK applies overwrite confirmation only in save mode, so it is harmless for open.
  gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  if (const std::string default_path = text(options, "defaultPath"); !default_path.empty()) {
    std::error_code error;
    const std::filesystem::path path(default_path);
    // An existing directory becomes the starting folder for any action; error_code keeps a failed
    // check from throwing, and the failure counts as not a directory.
    if (std::filesystem::is_directory(path, error)) {
      gtk_file_chooser_set_current_folder(as_chooser, default_path.c_str());
    } else if (save) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(as_chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(as_chooser, path.filename().c_str());
    }
  }
  // Ownership of call passes to this Pending, which on_chooser_response deletes.
  auto* pending = new Pending{std::move(call), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // show returns immediately and the answer comes through the response signal, so the main loop
  // keeps running.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// The button labels of a message box, in order; the last one is also the answer when the
// box is closed without a button.
std::vector<std::string> button_labels(const nlohmann::json& buttons) {
  // Named presets map to fixed labels; any other name gives a single Ok.
  if (buttons.is_string()) {
    const auto name = buttons.get<std::string>();
    if (name == "OkCancel") return {"Ok", "Cancel"};
    if (name == "YesNo") return {"Yes", "No"};
    if (name == "YesNoCancel") return {"Yes", "No", "Cancel"};
    return {"Ok"};
  }
  // An object with one entry, such as {"Custom":["Save","Discard"]}, uses its value whatever the
  // key is.
  if (buttons.is_object() && buttons.size() == 1) {
    const auto& labels = buttons.begin().value();
    if (labels.is_string()) return {labels.get<std::string>()};
    if (labels.is_array()) {
      std::vector<std::string> result;
      for (const auto& label : labels) {
        // Non-string items are dropped, and an array with no strings falls through to Ok.
        if (label.is_string()) result.push_back(label.get<std::string>());
      }
      if (!result.empty()) return result;
    }
  }
  // The result is never empty, which message_reply relies on when it takes back().
  return {"Ok"};
}

GtkMessageType message_type(const std::string& kind) {
  // An unknown or missing kind shows as info.
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct PendingMessage {
  Invocation call;
  std::vector<std::string> labels;
};

// The label of the pressed button; closing the box without one answers the last button.
std::string message_reply(const std::vector<std::string>& labels, std::optional<std::size_t> pressed) {
  // For labels {"Yes","No","Cancel"}, pressed 1 answers "No", while no press or an out-of-range
  // index answers "Cancel".
  return pressed && *pressed < labels.size() ? labels[*pressed] : labels.back();
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingMessage*>(data);
  // Buttons are added with their index as the response id, so non-negative responses are indices;
  // GTK's own responses, such as the delete event on closing, are negative and count as no button.
  const auto pressed = response >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(response)) : std::nullopt;
  pending->call.responder.reply(compact_json(nlohmann::json(message_reply(pending->labels, pressed))));
  delete pending;
  // A message dialog is a widget, so it is destroyed here rather than unreferenced.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Automation mode: the test's queued button label, or null for a closed box, stands in for the
// user's press.
std::expected<nlohmann::json, std::string> queued_message_reply(const std::vector<std::string>& labels) {
  const auto answer = take_dialog_answer();
  if (!answer) return std::unexpected(answer.error());
  if (answer->is_null()) return nlohmann::json(message_reply(labels, std::nullopt));
  if (!answer->is_string()) {
    return std::unexpected("a message box's queued answer is a button label or null: " + answer->dump());
  }
  // With duplicate labels the first match is chosen, which gives the same label back.
  const auto found = std::find(labels.begin(), labels.end(), answer->get<std::string>());
  if (found == labels.end()) return std::unexpected("the message box has no button " + answer->dump());
  return nlohmann::json(message_reply(labels, static_cast<std::size_t>(found - labels.begin())));
}

void show_message(Shell& shell, Invocation call) {
  const auto options = options_of(call);
  const auto buttons = options.find("buttons");
  // With no buttons option the box shows a single Ok.
  auto labels = button_labels(buttons == options.end() ? nlohmann::json("Ok") : *buttons);
  if (shell.automation) return reply_or_reject(call, queued_message_reply(labels));
  GtkWidget* dialog = gtk_message_dialog_new(shell.main_window->gtk_window(), GTK_DIALOG_MODAL,
                                             message_type(text(options, "kind")), GTK_BUTTONS_NONE, "%s",
                                             text(options, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text(options, "title").c_str());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<gint>(i));
  }
  // Response id 0 is the first label, so Enter presses the first button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // Ownership of call and labels passes to this PendingMessage, which on_message_response deletes.
  auto* pending = new PendingMessage{std::move(call), std::move(labels)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace

void dialog_command(Shell& shell, Invocation call, std::string_view name) {
  if (name == "open") return show_chooser(shell, std::move(call), false);
  if (name == "save") return show_chooser(shell, std::move(call), true);
  if (name == "message") return show_message(shell, std::move(call));
  // Any other dialog name is rejected, naming the full command.
  call.responder.reject(call.cmd + " is not available on this platform");
}

}  // namespace lumen::gtk
