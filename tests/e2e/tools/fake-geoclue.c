/* fake-geoclue LATITUDE LONGITUDE: a location service (org.freedesktop.GeoClue2)
 * on the session bus, for a program whose system bus is pointed there
 * (DBUS_SYSTEM_BUS_ADDRESS). Every client it hands out reports the one fixed
 * position once started. Prints "ready" once it owns the name, and one line
 * per client call ("CreateClient", "Start", "Stop"). */
#include <stdio.h>
#include <string.h>

#include "fake-service.h"

static const char* introspection =
    "<node>"
    "<interface name='org.freedesktop.GeoClue2.Manager'>"
    "<method name='GetClient'><arg type='o' direction='out'/></method>"
    "<method name='CreateClient'><arg type='o' direction='out'/></method>"
    "<method name='DeleteClient'><arg type='o' direction='in'/></method>"
    "<method name='AddAgent'><arg type='s' direction='in'/></method>"
    "<property name='InUse' type='b' access='read'/>"
    "<property name='AvailableAccuracyLevel' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.GeoClue2.Client'>"
    "<method name='Start'/><method name='Stop'/>"
    "<signal name='LocationUpdated'><arg type='o'/><arg type='o'/></signal>"
    "<property name='Location' type='o' access='read'/>"
    "<property name='DistanceThreshold' type='u' access='readwrite'/>"
    "<property name='TimeThreshold' type='u' access='readwrite'/>"
    "<property name='DesktopId' type='s' access='readwrite'/>"
    "<property name='RequestedAccuracyLevel' type='u' access='readwrite'/>"
    "<property name='Active' type='b' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.GeoClue2.Location'>"
    "<property name='Latitude' type='d' access='read'/>"
    "<property name='Longitude' type='d' access='read'/>"
    "<property name='Accuracy' type='d' access='read'/>"
    "<property name='Altitude' type='d' access='read'/>"
    "<property name='Speed' type='d' access='read'/>"
    "<property name='Heading' type='d' access='read'/>"
    "<property name='Description' type='s' access='read'/>"
    "<property name='Timestamp' type='(tt)' access='read'/>"
    "</interface>"
    "</node>";

#define LOCATION_PATH "/org/freedesktop/GeoClue2/Location/1"

static double latitude = 0, longitude = 0;
static gboolean active = FALSE;
static int clients = 0;

static GVariant* get_property(GDBusConnection* c, const char* sender, const char* path,
                              const char* interface, const char* name, GError** error,
                              gpointer data) {
  (void)c, (void)sender, (void)path, (void)data;
  if (strcmp(interface, "org.freedesktop.GeoClue2.Manager") == 0) {
    if (strcmp(name, "InUse") == 0) return g_variant_new_boolean(active);
    return g_variant_new_uint32(8); /* exact */
  }
  if (strcmp(interface, "org.freedesktop.GeoClue2.Client") == 0) {
    if (strcmp(name, "Location") == 0)
      return g_variant_new_object_path(active ? LOCATION_PATH : "/");
    if (strcmp(name, "DesktopId") == 0) return g_variant_new_string("");
    if (strcmp(name, "Active") == 0) return g_variant_new_boolean(active);
    return g_variant_new_uint32(0);
  }
  if (strcmp(name, "Latitude") == 0) return g_variant_new_double(latitude);
  if (strcmp(name, "Longitude") == 0) return g_variant_new_double(longitude);
  if (strcmp(name, "Accuracy") == 0) return g_variant_new_double(25);
  if (strcmp(name, "Altitude") == 0) return g_variant_new_double(-1.7976931348623157e308);
  if (strcmp(name, "Speed") == 0 || strcmp(name, "Heading") == 0) return g_variant_new_double(-1);
  if (strcmp(name, "Description") == 0) return g_variant_new_string("test position");
  if (strcmp(name, "Timestamp") == 0) {
    gint64 now = g_get_real_time();
    return g_variant_new("(tt)", (guint64)(now / G_USEC_PER_SEC), (guint64)(now % G_USEC_PER_SEC));
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return NULL;
}

static gboolean set_property(GDBusConnection* c, const char* sender, const char* path,
                             const char* interface, const char* name, GVariant* value,
                             GError** error, gpointer data) {
  (void)c, (void)sender, (void)path, (void)interface, (void)name, (void)value, (void)error,
      (void)data;
  return TRUE; /* desktop id, accuracy and thresholds are taken and ignored */
}

static void on_call(GDBusConnection* connection, const char* sender, const char* path,
                    const char* interface, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data);

static const GDBusInterfaceVTable vtable = {on_call, get_property, set_property, {0}};

static void on_call(GDBusConnection* connection, const char* sender, const char* path,
                    const char* interface, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)sender, (void)interface, (void)parameters, (void)data;
  fake_service_say("%s", method);
  if (strcmp(method, "GetClient") == 0 || strcmp(method, "CreateClient") == 0) {
    char* client = g_strdup_printf("/org/freedesktop/GeoClue2/Client/%d", ++clients);
    fake_service_register(connection, client, 1, &vtable);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", client));
    g_free(client);
    return;
  }
  if (strcmp(method, "Start") == 0) {
    active = TRUE;
    g_dbus_method_invocation_return_value(invocation, NULL);
    g_dbus_connection_emit_signal(connection, NULL, path, "org.freedesktop.GeoClue2.Client",
                                  "LocationUpdated", g_variant_new("(oo)", "/", LOCATION_PATH),
                                  NULL);
    return;
  }
  if (strcmp(method, "Stop") == 0) active = FALSE;
  g_dbus_method_invocation_return_value(invocation, NULL);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fake-geoclue LATITUDE LONGITUDE\n");
    return 2;
  }
  latitude = g_ascii_strtod(argv[1], NULL);
  longitude = g_ascii_strtod(argv[2], NULL);
  GDBusConnection* bus = fake_service_connect("fake-geoclue", introspection);
  fake_service_register(bus, "/org/freedesktop/GeoClue2/Manager", 0, &vtable);
  fake_service_register(bus, LOCATION_PATH, 2, &vtable);
  fake_service_run(bus, "org.freedesktop.GeoClue2");
}
