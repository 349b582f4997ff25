/* fake-watcher: owns org.kde.StatusNotifierWatcher on the session bus and
 * keeps the list of registered tray icons as a panel's watcher does. Prints
 * "ready" once it owns the name, then one line per event:
 *   registered <service>     a RegisterStatusNotifierItem call
 *   unregistered <service>   its bus name left the bus
 * <service> is what the item registered: a bus name, or the caller's unique
 * name followed by the object path it gave. */
#include <stdio.h>
#include <string.h>

#include "fake-service.h"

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
  fake_service_say("unregistered %s", item->service);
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
  fake_service_say("registered %s", service);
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

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: fake-watcher\n");
    return 2;
  }
  bus = fake_service_connect("fake-watcher", introspection);
  items = g_ptr_array_new();
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  fake_service_register(bus, WATCHER_PATH, 0, &vtable);
  fake_service_run(bus, "org.kde.StatusNotifierWatcher");
}
