/* fake-logind: the login manager as the app sees it on its system bus (the
 * test's bus): owns org.freedesktop.login1 and serves its Manager at
 * /org/freedesktop/login1. Prints "ready" once it owns the name; on SIGUSR1
 * the machine "sleeps and wakes": it emits PrepareForSleep(true), then
 * PrepareForSleep(false), and prints "woke". */
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>

#include "fake-service.h"

static const char* introspection =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<signal name='PrepareForSleep'><arg type='b' name='start'/></signal>"
    "</interface></node>";

static const GDBusInterfaceVTable manager = {NULL, NULL, NULL, {NULL}};

static void emit(GDBusConnection* bus, gboolean start) {
  GError* error = NULL;
  if (!g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "PrepareForSleep",
                                     g_variant_new("(b)", start), &error)) {
    fprintf(stderr, "fake-logind: %s\n", error->message);
    g_error_free(error);
  }
}

static gboolean on_usr1(gpointer data) {
  GDBusConnection* bus = data;
  emit(bus, TRUE);
  emit(bus, FALSE);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  fake_service_say("woke");
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: fake-logind\n");
    return 2;
  }
  GDBusConnection* bus = fake_service_connect("fake-logind", introspection);
  fake_service_register(bus, "/org/freedesktop/login1", 0, &manager);
  g_unix_signal_add(SIGUSR1, on_usr1, bus);
  fake_service_run(bus, "org.freedesktop.login1");
}
