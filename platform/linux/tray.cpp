// The tray icon: a StatusNotifier item (libayatana-appindicator3) when the session has a host
// for one, the older status icon otherwise. Menu choices reach the owner as commands,
// activation as the callback message.
#include "platform/common/UiCommon.h"
#include "platform/linux/GtkUi.h"
#include "platform/text.h"

#include <libayatana-appindicator/app-indicator.h>

namespace platform {
namespace {

// Asks the session bus whether any process owns the StatusNotifierWatcher name. It answers false
// when there is no bus address, no bus connection, or a failed or timed-out call.
bool HasStatusNotifierHost() {
  // Without a session bus address GIO would try to start one through X11; there is no host then.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // The call waits at most 2000 ms. A failed or timed-out call leaves reply null, so owned stays
  // FALSE.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  // The connection from g_bus_get_sync is a held reference, so it is released on every path that
  // got one.
  g_object_unref(bus);
  return owned;
}

// Runs in one of two modes, chosen once in the constructor. With a StatusNotifier host,
// m_indicator and m_menu are set. Otherwise only m_status is set. Every method checks which
// pointer is non-null rather than keeping a separate flag.
class GtkTray final : public ui::TrayIcon {
 public:
  GtkTray(ui::Window& owner, unsigned callback, std::string_view tip, std::string_view iconPath,
          const std::vector<ui::MenuItem>& menu)
      : m_owner(&owner), m_callback(callback), m_items(menu) {
    const std::string icon = SystemToUtf8(iconPath);
    if (HasStatusNotifierHost()) {
      m_menu = gtk_menu_new();
      // Takes ownership of the floating menu, so the destructor's destroy followed by unref stays
      // balanced.
      g_object_ref_sink(m_menu);
      for (const ui::MenuItem& item : m_items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(SystemToUtf8(item.text).c_str());
        // Each entry carries its command as a pointer-sized int, which OnItem reads back. Commands
        // must therefore fit in an int.
        g_object_set_data(G_OBJECT(entry), "command", GINT_TO_POINTER(item.command));
        g_signal_connect(entry, "activate", G_CALLBACK(&GtkTray::OnItem), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry);
      }
      gtk_widget_show_all(m_menu);
      // An empty application id falls back to a fixed id, so the indicator always gets a non-empty
      // id.
      const std::string id = ui::ApplicationId().empty() ? "muravel" : ui::ApplicationId();
      m_indicator = app_indicator_new(id.c_str(), icon.empty() ? "applications-internet" : icon.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      g_signal_connect(m_indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                       G_CALLBACK(&GtkTray::OnConnection), this);
      app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
      app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
      // A StatusNotifier has no double click: its first item is the activation.
      if (!m_items.empty())
        app_indicator_set_secondary_activate_target(
            m_indicator, GTK_WIDGET(gtk_container_get_children(GTK_CONTAINER(m_menu))->data));
      // The indicator has no tooltip, so the shortened tip becomes its title.
      app_indicator_set_title(m_indicator, SystemToUtf8(ui_common::CutTip(tip)).c_str());
    } else {
      // The status icon API is deprecated in GTK 3; only the warnings are silenced.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      m_status = icon.empty() ? gtk_status_icon_new_from_icon_name("applications-internet")
                              : gtk_status_icon_new_from_file(icon.c_str());
      gtk_status_icon_set_tooltip_text(m_status, SystemToUtf8(ui_common::CutTip(tip)).c_str());
      gtk_status_icon_set_visible(m_status, TRUE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_signal_connect(m_status, "activate", G_CALLBACK(&GtkTray::OnActivate), this);
      g_signal_connect(m_status, "popup-menu", G_CALLBACK(&GtkTray::OnPopup), this);
      g_signal_connect(m_status, "notify::embedded", G_CALLBACK(&GtkTray::OnEmbedded), this);
    }
  }
  // Handlers are disconnected before anything is released, so no callback can reach this object
  // once destruction starts.
  ~GtkTray() override {
    if (m_indicator) {
      g_signal_handlers_disconnect_by_data(m_indicator, this);
      app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(m_indicator);
    }
    if (m_menu) {
      gtk_widget_destroy(m_menu);
      g_object_unref(m_menu);
    }
    if (m_status) {
      g_signal_handlers_disconnect_by_data(m_status, this);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_visible(m_status, FALSE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(m_status);
    }
  }
  bool IsShown() const override {
    // m_connected starts true, so an indicator counts as shown until its host reports a
    // disconnection.
    if (m_indicator) return m_connected;  // a StatusNotifier host takes it
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return m_status && gtk_status_icon_is_embedded(m_status);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Applies the text to whichever mode is active and always answers true.
  bool SetTooltip(std::string_view tip) override {
    const std::string text = SystemToUtf8(ui_common::CutTip(tip));
    if (m_indicator) app_indicator_set_title(m_indicator, text.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (m_status) gtk_status_icon_set_tooltip_text(m_status, text.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
  }

 private:
  // Sends kMsgCommand synchronously, with the stored command as wParam.
  static void OnItem(GtkMenuItem* item, GtkTray* self) {
    const int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "command"));
    ui::SendMessage(self->m_owner, ui::kMsgCommand, static_cast<std::uintptr_t>(command), 0);
  }
  // The host went away (the panel ended) or came back; without it the owner must not stay
  // hidden where nothing brings it back.
  static void OnConnection(AppIndicator*, gboolean connected, GtkTray* self) {
    // Only a change from connected to disconnected posts kTrayHostLost. A reconnection just
    // records the new state.
    const bool was = self->m_connected;
    self->m_connected = connected;
    if (was && !connected)
      ui::PostMessage(self->m_owner, self->m_callback, 0, ui::kTrayHostLost);
  }
  // m_embedded starts false, so an icon that was never embedded reports no loss. Going from true
  // to false posts kTrayHostLost once.
  static void OnEmbedded(GObject*, GParamSpec*, GtkTray* self) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const bool embedded = gtk_status_icon_is_embedded(self->m_status);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (self->m_embedded && !embedded)
      ui::PostMessage(self->m_owner, self->m_callback, 0, ui::kTrayHostLost);
    self->m_embedded = embedded;
  }
  // Activation is sent, not posted, with kTrayActivate in lParam.
  static void OnActivate(GtkStatusIcon*, GtkTray* self) {
    ui::SendMessage(self->m_owner, self->m_callback, 0, ui::kTrayActivate);
  }
  // The fallback icon shows the same stored items through the shared popup menu, since it has no
  // GTK menu of its own.
  static void OnPopup(GtkStatusIcon*, guint, guint, GtkTray* self) {
    ui::ShowPopupMenu(*self->m_owner, self->m_items);
  }

  ui::Window* m_owner;
  unsigned m_callback;
  // The items are copied, so popups still work after the caller's vector is gone.
  std::vector<ui::MenuItem> m_items;
  AppIndicator* m_indicator = nullptr;
  bool m_connected = true;
  bool m_embedded = false;  // the status icon sits in a tray (an XEmbed host took it)
  GtkWidget* m_menu = nullptr;
  GtkStatusIcon* m_status = nullptr;
};

}  // namespace

namespace ui {

std::unique_ptr<TrayIcon> CreateTrayIcon(Window& owner, unsigned callbackMessage,
                                         std::string_view tip, std::string_view iconPath,
                                         const std::vector<MenuItem>& menu) {
  // Off the user-interface thread no tray is made, and callers get nullptr.
  if (!IsUiThread()) return nullptr;
  return std::make_unique<GtkTray>(owner, callbackMessage, tip, iconPath, menu);
}

}  // namespace ui
}  // namespace platform
