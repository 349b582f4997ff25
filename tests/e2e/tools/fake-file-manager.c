/* fake-file-manager: owns org.freedesktop.FileManager1 on the session bus as
 * a desktop's file manager does. Prints "ready" once it owns the name, then
 * one line per call it answers:
 *   ShowItems <uri> [<uri>...]
 *   ShowFolders <uri> [<uri>...]
 *   ShowItemProperties <uri> [<uri>...] */
#include <stdio.h>

#include "fake-service.h"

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
  GString* line = g_string_new(method);
  while (g_variant_iter_loop(uris, "&s", &uri)) g_string_append_printf(line, " %s", uri);
  fake_service_say("%s", line->str);
  g_string_free(line, TRUE);
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(invocation, NULL);
}

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: fake-file-manager\n");
    return 2;
  }
  GDBusConnection* bus = fake_service_connect("fake-file-manager", introspection);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  fake_service_register(bus, "/org/freedesktop/FileManager1", 0, &vtable);
  fake_service_run(bus, "org.freedesktop.FileManager1");
}
