/* fake-watcher: owns org.kde.StatusNotifierWatcher on the session bus and
 * keeps the list of registered tray icons as a panel's watcher does. Prints
 * "ready" once it owns the name, then one line per event:
 *   registered <service>     a RegisterStatusNotifierItem call
 *   unregistered <service>   its bus name left the bus
 * <service> is what the item registered: a bus name, or the caller's unique
 * name followed by the object path it gave. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* introspection =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

#define WATCHER_PATH "/StatusNotifierWatcher"
#define WATCHER_INTERFACE "org.kde.StatusNotifierWatcher"

typedef struct {
  char* service; /* as registered */
  guint watch;   /* on the bus name that serves it */
} Item;

static GDBusConnection* bus = NULL;
static GPtrArray* items = NULL; /* of Item* */

static void emit(const char* signal, const char* service) {
  g_dbus_connection_emit_signal(bus, NULL, WATCHER_PATH, WATCHER_INTERFACE, signal,
                                g_variant_new("(s)", service), NULL);
}

static void on_vanished(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name;
  Item* item = data;
  printf("unregistered %s\n", item->service);
  fflush(stdout);
  emit("StatusNotifierItemUnregistered", item->service);
  g_bus_unwatch_name(item->watch);
  g_ptr_array_remove(items, item);
  g_free(item->service);
  g_free(item);
}

static void on_call(GDBusConnection* connection, const char* sender, const char* path,
                    const char* interface, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)path, (void)interface, (void)data;
  const char* given = NULL;
  g_variant_get(parameters, "(&s)", &given);
  if (strcmp(method, "RegisterStatusNotifierHost") == 0) {
    g_dbus_method_invocation_return_value(invocation, NULL);
    return;
  }
  /* A bus name, or an object path on the caller's connection. */
  gboolean is_path = given[0] == '/';
  if (!is_path && !g_dbus_is_name(given)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "not a bus name or object path");
    return;
  }
  char* service = is_path ? g_strconcat(sender, given, NULL) : g_strdup(given);
  const char* name = is_path ? sender : given;
  printf("registered %s\n", service);
  fflush(stdout);
  g_dbus_method_invocation_return_value(invocation, NULL);
  for (guint i = 0; i < items->len; i++) {
    Item* known = g_ptr_array_index(items, i);
    if (strcmp(known->service, service) == 0) {
      g_free(service);
      return;
    }
  }
  Item* item = g_new0(Item, 1);
  item->service = service;
  g_ptr_array_add(items, item);
  item->watch = g_bus_watch_name_on_connection(bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE, NULL,
                                               on_vanished, item, NULL);
  emit("StatusNotifierItemRegistered", service);
}

static GVariant* on_get(GDBusConnection* connection, const char* sender, const char* path,
                        const char* interface, const char* property, GError** error,
                        gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)error, (void)data;
  if (strcmp(property, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < items->len; i++)
      g_variant_builder_add(&builder, "s", ((Item*)g_ptr_array_index(items, i))->service);
    return g_variant_builder_end(&builder);
  }
  if (strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

static void on_name(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)data;
  fprintf(stderr, "fake-watcher: lost %s\n", name);
  exit(1);
}

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: fake-watcher\n");
    return 2;
  }
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "fake-watcher: %s\n", error->message);
    return 1;
  }
  items = g_ptr_array_new();
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  g_dbus_connection_register_object(bus, WATCHER_PATH, info->interfaces[0], &vtable, NULL, NULL,
                                    &error);
  if (error != NULL) {
    fprintf(stderr, "fake-watcher: %s\n", error->message);
    return 1;
  }
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name, on_lost, NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
