/* fake-portal [--scheme N] [--old] [--standby]: owns org.freedesktop.portal.Desktop on
 * the session bus and answers the settings portal's org.freedesktop.appearance
 * color-scheme (0 no preference, 1 dark, 2 light) as a desktop's portal
 * does. On SIGUSR1 it switches between dark and light and emits
 * SettingChanged. --old answers only Read, as portals before version 2 do.
 * ReadAll answers the same setting when its namespace is asked for, as
 * GDK asks in a confined web process. --standby: the run's own desktop
 * portal (run-e2e.sh), which gives the name up to one a test starts.
 * Prints "ready" once it owns the name. */
#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fake-service.h"

static const char* introspection =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadAll'><arg type='as' direction='in'/>"
    "<arg type='a{sa{sv}}' direction='out'/></method>"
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
  if (strcmp(method, "ReadAll") == 0) {
    const char** namespaces = NULL;
    g_variant_get(parameters, "(^a&s)", &namespaces);
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    for (const char** ns = namespaces; ns != NULL && *ns != NULL; ns++) {
      if (strcmp(*ns, "org.freedesktop.appearance") != 0) continue;
      GVariantBuilder one;
      g_variant_builder_init(&one, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&one, "{sv}", "color-scheme", g_variant_new_uint32(scheme));
      g_variant_builder_add(&all, "{sa{sv}}", *ns, &one);
    }
    g_free(namespaces);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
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
  fake_service_say("scheme %u", scheme);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--scheme") == 0 && i + 1 < argc)
      scheme = (guint32)atoi(argv[++i]);
    else if (strcmp(argv[i], "--old") == 0)
      old_portal = TRUE;
    else if (strcmp(argv[i], "--standby") == 0)
      fake_service_standby();
    else {
      fprintf(stderr, "usage: fake-portal [--scheme N] [--old] [--standby]\n");
      return 2;
    }
  }
  bus = fake_service_connect("fake-portal", introspection);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  fake_service_register(bus, "/org/freedesktop/portal/desktop", 0, &vtable);
  g_unix_signal_add(SIGUSR1, on_switch, NULL);
  fake_service_run(bus, "org.freedesktop.portal.Desktop");
}
