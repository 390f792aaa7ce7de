// The tray item as a StatusNotifier host sees it: a mock watcher on the session bus receives the item's
// registration, reads its properties and menu, and clicks "Quit Sayvo", which must end the app with status 0.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/child_process.h"
#include "core/json.h"

namespace sayvo {
namespace {

constexpr char kWatcherXml[] = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>)";

struct Watcher {
  std::optional<std::string> item_service;
  std::optional<std::string> item_path;
};

// Handles every call on the watcher object. Only RegisterStatusNotifierItem records anything.
// Every other method, RegisterStatusNotifierHost included, gets an empty reply so that the caller
// does not wait for a timeout.
void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* argument = nullptr;
    // "&s" borrows the string from `parameters` without copying it. It stays valid only while
    // `parameters` lives, so it is copied into the std::string fields straight away.
    g_variant_get(parameters, "(&s)", &argument);
    // Items pass either their object path or their bus name.
    watcher->item_service = sender;
    // The sender's unique bus name is always taken as the service. An argument starting with '/'
    // is the object path itself. Anything else was a bus name, so the item is looked for at the
    // usual /StatusNotifierItem path. For example, ":1.42" gives "/StatusNotifierItem".
    watcher->item_path = argument[0] == '/' ? argument : "/StatusNotifierItem";
  }
  // Passing nullptr sends an empty reply, which is what both Register methods declare.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// A host is always reported as registered and the protocol version as 0. Any other property, which
// here can only be RegisteredStatusNotifierItems, comes back as an empty string array.
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
  std::string property = name;
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// Blocks for up to 5000 ms. The GError is discarded, so any failure shows up only as a nullptr
// result. A floating `parameters` is consumed by the call, and the caller owns the returned reply
// tuple.
GVariant* call(GDBusConnection* bus, const std::string& service, const std::string& path, const char* interface,
               const char* method, GVariant* parameters) {
  return g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), interface, method, parameters, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// The id of the menu entry labelled `label` in a dbusmenu layout (id, properties, children).
std::optional<int> find_entry(GVariant* layout, const std::string& label) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // The "@a{sv}" and "@av" formats hand out new references, which is why both are unreffed before
  // returning.
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  std::optional<int> found;
  const gchar* text = nullptr;
  // A missing label makes the lookup false, so the comparison never reads a null `text`.
  if (g_variant_lookup(properties, "label", "&s", &text) && label == text) found = id;
  // The search is depth-first and stops at the first match, so a duplicate label deeper in the
  // tree is never reached.
  for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children of a dbusmenu node are stored as variants ("av"), so each one is unwrapped into its
    // (ia{sv}av) layout before recursing.
    GVariant* child = g_variant_get_variant(boxed);
    found = find_entry(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

TEST(Tray, HostSeesTheItemAndQuitEndsTheApp) {
  if (const char* why = std::getenv("SAYVO_NO_DISPLAY")) GTEST_SKIP() << "no desktop: " << why;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  Watcher watcher;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // Only method calls and property reads are served; there is no setter. The address of `watcher`
  // is given as user data, so the handlers write straight into this test's local.
  GDBusInterfaceVTable vtable{on_method, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, &watcher, nullptr,
                                    nullptr);
  // Owning the well-known watcher name is what lets the item find somebody to register with. It is
  // taken before the app starts so the registration call reaches on_method.
  guint owner = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                             nullptr, nullptr, nullptr);

  // A closed port instead of the built-in service, which the tray does not need.
  auto app = ChildProcess::start(
      {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "TEMBRO_API_URL=http://127.0.0.1:9/api/graphql", SAYVO_APP_PATH},
      {ChildOutput::discard, ChildOutput::discard});
  ASSERT_TRUE(app);
  // Each blocking iteration of the default main context dispatches pending bus calls to on_method.
  // The loop ends when the item registers or after 30 s.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!watcher.item_service && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(watcher.item_service) << "the tray item never registered";

  // GetAll replies with a one-element tuple holding the a{sv} dictionary, which is child 0.
  GVariant* all = call(bus, *watcher.item_service, *watcher.item_path, "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  GVariant* properties = g_variant_get_child_value(all, 0);
  const gchar* id = nullptr;
  const gchar* title = nullptr;
  const gchar* menu = nullptr;
  const gchar* status = nullptr;
  g_variant_lookup(properties, "Id", "&s", &id);
  g_variant_lookup(properties, "Title", "&s", &title);
  g_variant_lookup(properties, "Status", "&s", &status);
  // Menu is an object path, so it is read with "&o" rather than "&s". A lookup that finds nothing
  // leaves its pointer null, and the EXPECT_STREQ or ASSERT_NE below then fails.
  g_variant_lookup(properties, "Menu", "&o", &menu);
  EXPECT_STREQ(id, "app.sayvo.desktop");
  EXPECT_STREQ(title, "Sayvo");
  EXPECT_STREQ(status, "Active");
  ASSERT_NE(menu, nullptr);

  // The arguments are parent id 0 (the root), depth -1 (every level) and an empty list (all
  // properties). The reply is (revision, layout), so child 1 is the root layout.
  GVariant* layout = call(bus, *watcher.item_service, menu, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  GVariant* root = g_variant_get_child_value(layout, 1);
  EXPECT_TRUE(find_entry(root, "Open Sayvo"));
  std::optional<int> quit = find_entry(root, "Quit Sayvo");
  ASSERT_TRUE(quit);
  // The arguments are the entry id, the event name "clicked", an int32 0 as data and a timestamp
  // of 0. The reply itself is not used.
  g_variant_unref(call(bus, *watcher.item_service, menu, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", *quit, "clicked", g_variant_new_int32(0), 0u)));

  auto ended = app->wait();
  ASSERT_TRUE(ended);
  // success() is the exit status 0 that the file's header requires. display() describes how the
  // app ended when it did not.
  EXPECT_TRUE(ended->success()) << ended->display();

  g_variant_unref(root);
  g_variant_unref(layout);
  g_variant_unref(properties);
  g_variant_unref(all);
  g_bus_unown_name(owner);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
}

}  // namespace
}  // namespace sayvo
