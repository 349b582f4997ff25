/* fake-file-manager: owns org.freedesktop.FileManager1 on the session bus as
 * a desktop's file manager does. Prints "ready" once it owns the name, then
 * one line per call it answers:
 *   ShowItems <uri> [<uri>...]
 *   ShowFolders <uri> [<uri>...]
 *   ShowItemProperties <uri> [<uri>...] */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

static const char* introspection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/>"
    "<arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/>"
    "<arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/>"
    "<arg type='s' direction='in'/></method>"
    "</interface></node>";

static void on_call(GDBusConnection* connection, const char* sender, const char* path,
                    const char* interface, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)data;
  GVariantIter* uris = NULL;
  const char* startup_id = NULL;
  const char* uri = NULL;
  g_variant_get(parameters, "(as&s)", &uris, &startup_id);
  printf("%s", method);
  while (g_variant_iter_loop(uris, "&s", &uri)) printf(" %s", uri);
  printf("\n");
  fflush(stdout);
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static void on_name(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)data;
  fprintf(stderr, "fake-file-manager: lost %s\n", name);
  exit(1);
}

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: fake-file-manager\n");
    return 2;
  }
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "fake-file-manager: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                    &vtable, NULL, NULL, &error);
  if (error != NULL) {
    fprintf(stderr, "fake-file-manager: %s\n", error->message);
    return 1;
  }
  g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name, on_lost, NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
