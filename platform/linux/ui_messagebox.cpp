// Message boxes, the folder chooser, popup menus and the shell's browser and file manager.
#include "platform/common/UiCommon.h"
#include "platform/linux/GtkUi.h"
#include "platform/text.h"
#include "platform/ui.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace platform::ui {
namespace {

// The window a message box belongs over: the innermost shown modal window (a settings or login
// dialog running), else the focused window, else the main window. Null when none is shown.
GtkWindow* MessageBoxOwner() {
  GList* tops = gtk_window_list_toplevels();
  GtkWindow* modal = nullptr;
  GtkWindow* active = nullptr;
  for (GList* l = tops; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(w)) || GTK_IS_MESSAGE_DIALOG(w)) continue;
    if (gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL) continue;
    if (gtk_window_is_active(w)) active = w;
    if (!gtk_window_get_modal(w)) continue;
    // Of modal windows stacked on one another, the one the others lead to.
    bool under = false;
    for (GtkWindow* o = modal; o && !under; o = gtk_window_get_transient_for(o)) under = o == w;
    if (!under) modal = w;
  }
  g_list_free(tops);
  if (modal) return modal;
  if (active) return active;
  ui::Window* main = gtk_ui::MainWindow();
  return main ? gtk_ui::ToplevelOf(*main) : nullptr;
}

// The widest line of a message box, in average characters (narrower than the settings dialog).
constexpr int kMessageWidthChars = 40;

// The look of the program's own dialogs: a white card with a thin edge, one blue main button.
constexpr char kMessageBoxCss[] =
    "messagedialog.muravel-box { background-color: #ffffff; border: 1px solid #d5dae1; }"
    "messagedialog.muravel-box label { color: #1f2329; font-size: 14px; }"
    "messagedialog.muravel-box .dialog-vbox { padding-top: 22px; min-width: 300px; }"
    "messagedialog.muravel-box .dialog-action-area { padding: 6px 20px 18px 20px; }"
    "messagedialog.muravel-box .dialog-action-area button { min-width: 72px; min-height: 28px;"
    " border-radius: 6px; background-image: none; background-color: #ffffff;"
    " border: 1px solid #d0d5dd; color: #1f2329; box-shadow: none; text-shadow: none; }"
    "messagedialog.muravel-box .dialog-action-area button.suggested-action {"
    " background-color: #2f6fd6; border-color: #2f6fd6; color: #ffffff; }";

void StyleMessageBox(GtkWidget* dialog, gint mainAnswer) {
  static GtkCssProvider* css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kMessageBoxCss, -1, nullptr);
    return provider;
  }();
  gtk_style_context_add_class(gtk_widget_get_style_context(dialog), "muravel-box");
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(dialog),
                                            GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GtkWidget* main = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), mainAnswer);
  if (main) {
    gtk_style_context_add_class(gtk_widget_get_style_context(main), "suggested-action");
    // Buttons of their own size at the right, not one bar across the box.
    GtkWidget* row = gtk_widget_get_parent(main);
    if (GTK_IS_BUTTON_BOX(row)) gtk_button_box_set_layout(GTK_BUTTON_BOX(row), GTK_BUTTONBOX_END);
  }
  // Long texts wrap within the width of the program's dialogs.
  GList* labels = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* l = labels; l; l = l->next)
    if (GTK_IS_LABEL(l->data)) gtk_label_set_max_width_chars(GTK_LABEL(l->data), kMessageWidthChars);
  g_list_free(labels);
}

}  // namespace

MessageBoxAnswer ShowMessageBox(std::string_view text, std::string_view caption,
                                MessageBoxKind kind) {
  const MessageBoxAnswer fallback =
      kind == MessageBoxKind::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::No;
  if (!gtk_init_check(nullptr, nullptr)) return fallback;  // no display: nobody to ask
  const std::string body = SystemToUtf8(text);
  const std::string title = SystemToUtf8(caption);
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, kind == MessageBoxKind::Ok ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", body.c_str());
  // The program speaks Chinese whatever the system's language; the answers keep their ids.
  if (kind == MessageBoxKind::Ok) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "否", GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "是", GTK_RESPONSE_YES);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  }
  StyleMessageBox(dialog, kind == MessageBoxKind::Ok ? GTK_RESPONSE_OK : GTK_RESPONSE_YES);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Over the window it speaks for, centred there even where no window manager places it.
  GtkWindow* owner = MessageBoxOwner();
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
  gtk_window_set_position(GTK_WINDOW(dialog),
                          owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const ui_common::ModalScope modal;
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (kind == MessageBoxKind::Ok) return MessageBoxAnswer::Ok;
  return response == GTK_RESPONSE_YES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

std::string ChooseFolder(Window* owner, std::string_view title, std::string_view initialFolder) {
  if (!gtk_init_check(nullptr, nullptr)) return {};
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      SystemToUtf8(title).c_str(), owner ? gtk_ui::ToplevelOf(*owner) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
      GTK_RESPONSE_ACCEPT, nullptr);
  if (!initialFolder.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                        SystemToUtf8(initialFolder).c_str());
  std::string chosen;
  const ui_common::ModalScope modal;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (folder) chosen = Utf8ToSystem(folder);
    g_free(folder);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

int ShowPopupMenu(Window& owner, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  int chosen = 0;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  for (const MenuItem& item : items) {
    GtkWidget* entry = gtk_menu_item_new_with_label("");
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(entry));
    gchar* markup = g_markup_printf_escaped(item.isDefault ? "<b>%s</b>" : "%s",
                                            SystemToUtf8(item.text).c_str());
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    g_object_set_data(G_OBJECT(entry), "command", GINT_TO_POINTER(item.command));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* self, int* out) {
                       *out = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "command"));
                     }),
                     &chosen);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, GMainLoop* l) {
                     // The item's activate comes after deactivate; let it run first.
                     g_idle_add([](gpointer p) -> gboolean {
                       g_main_loop_quit(static_cast<GMainLoop*>(p));
                       return G_SOURCE_REMOVE;
                     }, l);
                   }),
                   loop);
  GtkWindow* top = gtk_ui::ToplevelOf(owner);
  if (top) gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(top), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  if (gtk_widget_get_visible(menu)) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  gtk_widget_destroy(menu);
  if (chosen != 0) SendMessage(&owner, kMsgCommand, static_cast<std::uintptr_t>(chosen), 0);
  return chosen;
}

bool OpenUrl(std::string_view url) {
  const std::string uri = SystemToUtf8(url);
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

bool ShowInFileManager(std::string_view path) {
  const std::string utf8 = SystemToUtf8(path);
  gchar* uri = g_filename_to_uri(utf8.c_str(), nullptr, nullptr);
  if (!uri) return false;
  bool shown = false;
  // The file manager's own interface selects the file; without one the folder is opened.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  GDBusConnection* bus =
      address && *address ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  if (!shown) {
    gchar* folder = g_path_get_dirname(utf8.c_str());
    gchar* folderUri = g_filename_to_uri(folder, nullptr, nullptr);
    if (folderUri) shown = g_app_info_launch_default_for_uri(folderUri, nullptr, nullptr);
    g_free(folderUri);
    g_free(folder);
  }
  g_free(uri);
  return shown;
}

}  // namespace platform::ui
