/* fake-portal [--scheme N] [--old]: owns org.freedesktop.portal.Desktop on
 * the session bus and answers the settings portal's org.freedesktop.appearance
 * color-scheme (0 no preference, 1 dark, 2 light) as a desktop's portal
 * does. On SIGUSR1 it switches between dark and light and emits
 * SettingChanged. --old answers only Read, as portals before version 2 do.
 * Prints "ready" once it owns the name. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* introspection =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

static guint32 scheme = 0;
static gboolean old_portal = FALSE;
static GDBusConnection* bus = NULL;

static void on_call(GDBusConnection* connection, const char* sender, const char* path,
                    const char* interface, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)data;
  const char* ns = NULL;
  const char* key = NULL;
  g_variant_get(parameters, "(&s&s)", &ns, &key);
  gboolean one = strcmp(method, "ReadOne") == 0;
  if (one && old_portal) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no ReadOne here");
    return;
  }
  if (strcmp(ns, "org.freedesktop.appearance") != 0 || strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(scheme);
  /* Read wraps the value in one more variant than ReadOne. */
  if (!one) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

static gboolean on_switch(gpointer data) {
  (void)data;
  scheme = scheme == 1 ? 2 : 1;
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)),
                                NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("scheme %u\n", scheme);
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

static void on_name(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)data;
  fprintf(stderr, "fake-portal: lost %s\n", name);
  exit(1);
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--scheme") == 0 && i + 1 < argc)
      scheme = (guint32)atoi(argv[++i]);
    else if (strcmp(argv[i], "--old") == 0)
      old_portal = TRUE;
    else {
      fprintf(stderr, "usage: fake-portal [--scheme N] [--old]\n");
      return 2;
    }
  }
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "fake-portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                    &vtable, NULL, NULL, &error);
  if (error != NULL) {
    fprintf(stderr, "fake-portal: %s\n", error->message);
    return 1;
  }
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name, on_lost, NULL, NULL);
  g_unix_signal_add(SIGUSR1, on_switch, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
