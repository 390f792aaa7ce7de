/*
 * Detects whether anything can show a tray icon and builds the AppIndicator for a TrayDefinition.
 * Detection first asks the StatusNotifierWatcher on the session bus whether a host is registered,
 * then falls back to looking for an owner of the X system-tray selection. Building writes the
 * definition's PNG into a per-user cache folder and points the indicator at that absolute path. It
 * then builds a GTK menu whose entries carry their id and call back into the definition.
 */
#include "platform/linux/gtk_tray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/identity.h"

namespace sayvo::platform {
namespace {

// Reads the watcher's IsStatusNotifierHostRegistered property, waiting at most 500 ms;
// NO_AUTO_START keeps the question from launching a watcher. No bus, no watcher or a non-boolean
// answer all count as false.
bool status_notifier_host_registered() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  // Under Wayland the GDK display is not X11, so there is no XEmbed tray to find.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // For screen 0 this gives "_NET_SYSTEM_TRAY_S0"; a running tray owns that selection, and an
  // owner of None means no tray.
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

}  // namespace

bool tray_host_present() { return status_notifier_host_registered() || xembed_tray_present(); }

AppIndicator* create_tray_indicator(const TrayDefinition& tray) {
  // Hosts may not find a themed icon: ship the image in a folder of our own.
  std::filesystem::path icons = std::filesystem::path(g_get_user_cache_dir()) / kBundleIdentifier / "icons";
  std::error_code error;
  // The error_code overload reports a failure instead of throwing, so a missing folder only leaves
  // the write below without effect.
  std::filesystem::create_directories(icons, error);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // app_indicator_new reads it; trunc replaces an earlier icon.
  std::ofstream(icons / "sayvo-tray.png", std::ios::binary | std::ios::trunc) << tray.icon_png;
  // An absolute image path: hosts and the fallback icon load it directly.
  std::string icon = (icons / "sayvo-tray.png").string();
  AppIndicator* indicator = app_indicator_new(std::string(kBundleIdentifier).c_str(), icon.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator, tray.tooltip.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* first = nullptr;
  // An item with an empty id becomes a separator and gets neither an id nor a handler.
  for (const TrayMenuItem& item : tray.menu) {
    GtkWidget* entry =
        item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    if (!item.id.empty()) {
      // The widget owns its copy of the id and frees it with g_free when destroyed.
      g_object_set_data_full(G_OBJECT(entry), "sayvo-id", g_strdup(item.id.c_str()), g_free);
      // The unary plus turns the capture-free lambda into a plain function pointer for G_CALLBACK;
      // the definition's address is the user data.
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                         auto* definition = static_cast<const TrayDefinition*>(self);
                         auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "sayvo-id"));
                         if (definition->on_menu) definition->on_menu(id);
                       }),
                       const_cast<TrayDefinition*>(&tray));
      if (first == nullptr) first = entry;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  // Without show_all the appended items stay hidden.
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // An indicator has no plain left click: its secondary activation (middle click) opens the main window, as does
  // the menu's first entry.
  if (first != nullptr) app_indicator_set_secondary_activate_target(indicator, first);
  return indicator;
}

}  // namespace sayvo::platform
