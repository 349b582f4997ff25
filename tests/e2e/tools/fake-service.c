/* The bus set-up every fake D-Bus service shares (fake-service.h). */
#include "fake-service.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static const char* program_name = "fake-service";
static GDBusNodeInfo* interfaces = NULL;

GDBusConnection* fake_service_connect(const char* program, const char* introspection) {
  program_name = program;
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "%s: %s\n", program_name, error->message);
    exit(1);
  }
  interfaces = g_dbus_node_info_new_for_xml(introspection, &error);
  if (interfaces == NULL) {
    fprintf(stderr, "%s: introspection: %s\n", program_name, error->message);
    exit(1);
  }
  return bus;
}

void fake_service_register(GDBusConnection* bus, const char* path, int interface,
                           const GDBusInterfaceVTable* vtable) {
  GError* error = NULL;
  g_dbus_connection_register_object(bus, path, interfaces->interfaces[interface], vtable, NULL,
                                    NULL, &error);
  if (error != NULL) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, error->message);
    exit(1);
  }
}

void fake_service_say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}

static void on_name(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  fake_service_say("ready");
}

static gboolean standby = FALSE;

static void on_lost(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)data;
  if (standby) return; /* queued again: the name comes back when the other owner goes */
  fprintf(stderr, "%s: lost %s\n", program_name, name);
  exit(1);
}

void fake_service_standby(void) { standby = TRUE; }

void fake_service_run(GDBusConnection* bus, const char* name) {
  /* A service a test starts takes the name over from one on standby. */
  GBusNameOwnerFlags flags =
      standby ? G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT : G_BUS_NAME_OWNER_FLAGS_REPLACE;
  g_bus_own_name_on_connection(bus, name, flags, on_name, on_lost, NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  exit(0);
}
