/* fake-dock: a dock on the session bus as the launcher-entry protocol knows
 * it: owns com.canonical.Unity (which apps watch to learn that a dock is
 * there) and listens to every com.canonical.Unity.LauncherEntry Update
 * signal. Prints "ready" once it owns the name, then one line per signal:
 *   update <sender> <path> <app uri> <properties as GVariant text> */
#include <stdio.h>

#include "fake-service.h"

static const char* introspection = "<node><interface name='com.canonical.Unity'/></node>";

static void on_update(GDBusConnection* connection, const char* sender, const char* path,
                      const char* interface, const char* signal, GVariant* parameters,
                      gpointer data) {
  (void)connection, (void)interface, (void)signal, (void)data;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
  const char* uri = NULL;
  GVariant* properties = NULL;
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  char* text = g_variant_print(properties, TRUE);
  fake_service_say("update %s %s %s %s", sender, path, uri, text);
  g_free(text);
  g_variant_unref(properties);
}

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: fake-dock\n");
    return 2;
  }
  GDBusConnection* bus = fake_service_connect("fake-dock", introspection);
  g_dbus_connection_signal_subscribe(bus, NULL, "com.canonical.Unity.LauncherEntry", "Update", NULL,
                                     NULL, G_DBUS_SIGNAL_FLAGS_NONE, on_update, NULL, NULL);
  fake_service_run(bus, "com.canonical.Unity");
}
