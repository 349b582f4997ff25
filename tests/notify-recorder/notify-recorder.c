/* notify-recorder: a desktop notification server for tests.
 *
 *   notify-recorder --log FILE [--never-answer] [--caps a,b,...]
 *                   [--invoke-default-after-ms N] [--activation-token TOKEN]
 *                   [--server-name NAME]
 *
 * Owns org.freedesktop.Notifications on the session bus, prints "ready" on
 * stdout once it holds the name, and appends one JSON line per Notify call to
 * FILE:
 *
 *   {"app_name":..,"replaces_id":..,"app_icon":..,"summary":..,"body":..,
 *    "actions":[..],"hints":{..},"expire_timeout":..}
 *
 * Hints that are booleans, strings or numbers are written as JSON values;
 * anything else as the text of its GVariant.
 *
 * --never-answer          records each Notify call but never replies to it
 * --caps a,b              the GetCapabilities answer (default "body,actions")
 * --invoke-default-after-ms N
 *                         N ms after each answered Notify, emits
 *                         ActionInvoked(id, "default") and then
 *                         NotificationClosed(id, 2), as a server does when
 *                         the user clicks the notification
 * --activation-token TOKEN
 *                         emits ActivationToken(id, TOKEN) before each of
 *                         those clicks, as a server of version 1.2 does
 * --server-name NAME      the name GetServerInformation answers (default
 *                         "notify-recorder"), to stand in for a server the
 *                         app treats in a way of its own
 *
 * Ends on SIGTERM or SIGINT with status 0. */

#include <errno.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#define NAME "org.freedesktop.Notifications"
#define PATH "/org/freedesktop/Notifications"
#define IFACE "org.freedesktop.Notifications"

static const char introspection_xml[] =
    "<node>"
    " <interface name='" IFACE
    "'>"
    "  <method name='GetCapabilities'>"
    "   <arg type='as' name='capabilities' direction='out'/>"
    "  </method>"
    "  <method name='Notify'>"
    "   <arg type='s' name='app_name' direction='in'/>"
    "   <arg type='u' name='replaces_id' direction='in'/>"
    "   <arg type='s' name='app_icon' direction='in'/>"
    "   <arg type='s' name='summary' direction='in'/>"
    "   <arg type='s' name='body' direction='in'/>"
    "   <arg type='as' name='actions' direction='in'/>"
    "   <arg type='a{sv}' name='hints' direction='in'/>"
    "   <arg type='i' name='expire_timeout' direction='in'/>"
    "   <arg type='u' name='id' direction='out'/>"
    "  </method>"
    "  <method name='CloseNotification'>"
    "   <arg type='u' name='id' direction='in'/>"
    "  </method>"
    "  <method name='GetServerInformation'>"
    "   <arg type='s' name='name' direction='out'/>"
    "   <arg type='s' name='vendor' direction='out'/>"
    "   <arg type='s' name='version' direction='out'/>"
    "   <arg type='s' name='spec_version' direction='out'/>"
    "  </method>"
    "  <signal name='NotificationClosed'>"
    "   <arg type='u' name='id'/>"
    "   <arg type='u' name='reason'/>"
    "  </signal>"
    "  <signal name='ActivationToken'>"
    "   <arg type='u' name='id'/>"
    "   <arg type='s' name='activation_token'/>"
    "  </signal>"
    "  <signal name='ActionInvoked'>"
    "   <arg type='u' name='id'/>"
    "   <arg type='s' name='action_key'/>"
    "  </signal>"
    " </interface>"
    "</node>";

typedef struct {
  FILE* log;
  gboolean never_answer;
  gchar** caps;
  gint invoke_default_after_ms; /* < 0: never */
  gchar* activation_token;      /* sent before each click; NULL: none */
  const gchar* server_name;     /* what GetServerInformation names */
  guint32 last_id;
  GDBusConnection* connection; /* borrowed from the name owner */
  GPtrArray* held;             /* Notify calls left unanswered */
  GMainLoop* loop;
  int status;
} Recorder;

typedef struct {
  Recorder* recorder;
  guint32 id;
} Click;

/* ---- JSON output ------------------------------------------------------ */

static void json_string(GString* out, const char* text) {
  g_string_append_c(out, '"');
  for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p) {
    switch (*p) {
      case '"':
        g_string_append(out, "\\\"");
        break;
      case '\\':
        g_string_append(out, "\\\\");
        break;
      case '\n':
        g_string_append(out, "\\n");
        break;
      case '\r':
        g_string_append(out, "\\r");
        break;
      case '\t':
        g_string_append(out, "\\t");
        break;
      default:
        if (*p < 0x20)
          g_string_append_printf(out, "\\u%04x", *p);
        else
          g_string_append_c(out, (char)*p); /* D-Bus strings are valid UTF-8 */
    }
  }
  g_string_append_c(out, '"');
}

static void json_variant(GString* out, GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    json_variant(out, inner);
    g_variant_unref(inner);
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    g_string_append(out, g_variant_get_boolean(value) ? "true" : "false");
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH) ||
             g_variant_is_of_type(value, G_VARIANT_TYPE_SIGNATURE)) {
    json_string(out, g_variant_get_string(value, NULL));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) {
    g_string_append_printf(out, "%u", (unsigned)g_variant_get_byte(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16)) {
    g_string_append_printf(out, "%d", (int)g_variant_get_int16(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT16)) {
    g_string_append_printf(out, "%u", (unsigned)g_variant_get_uint16(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
    g_string_append_printf(out, "%" G_GINT32_FORMAT, g_variant_get_int32(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    g_string_append_printf(out, "%" G_GUINT32_FORMAT, g_variant_get_uint32(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
    g_string_append_printf(out, "%" G_GINT64_FORMAT, g_variant_get_int64(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) {
    g_string_append_printf(out, "%" G_GUINT64_FORMAT, g_variant_get_uint64(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) &&
             isfinite(g_variant_get_double(value))) {
    g_string_append_printf(out, "%.17g", g_variant_get_double(value));
  } else {
    gchar* text = g_variant_print(value, TRUE);
    json_string(out, text);
    g_free(text);
  }
}

/* One line per Notify call, flushed at once so a reader never sees half of it. */
static void record_notify(Recorder* r, GVariant* parameters) {
  const char *app_name, *app_icon, *summary, *body;
  guint32 replaces_id;
  gint32 expire_timeout;
  GVariantIter *actions, *hints;
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces_id, &app_icon, &summary,
                &body, &actions, &hints, &expire_timeout);

  GString* line = g_string_new("{\"app_name\":");
  json_string(line, app_name);
  g_string_append_printf(line, ",\"replaces_id\":%" G_GUINT32_FORMAT ",\"app_icon\":", replaces_id);
  json_string(line, app_icon);
  g_string_append(line, ",\"summary\":");
  json_string(line, summary);
  g_string_append(line, ",\"body\":");
  json_string(line, body);

  g_string_append(line, ",\"actions\":[");
  const char* action;
  gboolean first = TRUE;
  while (g_variant_iter_next(actions, "&s", &action)) {
    if (!first) g_string_append_c(line, ',');
    first = FALSE;
    json_string(line, action);
  }

  g_string_append(line, "],\"hints\":{");
  const char* key;
  GVariant* value;
  first = TRUE;
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    if (!first) g_string_append_c(line, ',');
    first = FALSE;
    json_string(line, key);
    g_string_append_c(line, ':');
    json_variant(line, value);
    g_variant_unref(value);
  }
  g_string_append_printf(line, "},\"expire_timeout\":%" G_GINT32_FORMAT "}\n", expire_timeout);

  g_variant_iter_free(actions);
  g_variant_iter_free(hints);

  if (fputs(line->str, r->log) == EOF || fflush(r->log) == EOF) {
    g_printerr("notify-recorder: cannot write the log: %s\n", g_strerror(errno));
    r->status = 1;
    g_main_loop_quit(r->loop);
  }
  g_string_free(line, TRUE);
}

/* ---- The server ------------------------------------------------------- */

static void emit(Recorder* r, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(r->connection, NULL, PATH, IFACE, signal, parameters, NULL);
}

static gboolean click(gpointer data) {
  Click* c = data;
  /* As a server of version 1.2 does: the token that lets the window the
   * click leads to take the focus comes first. */
  if (c->recorder->activation_token != NULL)
    emit(c->recorder, "ActivationToken",
         g_variant_new("(us)", c->id, c->recorder->activation_token));
  emit(c->recorder, "ActionInvoked", g_variant_new("(us)", c->id, "default"));
  emit(c->recorder, "NotificationClosed", g_variant_new("(uu)", c->id, 2u));
  return G_SOURCE_REMOVE;
}

static void method_call(GDBusConnection* connection, const char* sender, const char* object_path,
                        const char* interface_name, const char* method_name, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer user_data) {
  (void)connection, (void)sender, (void)object_path, (void)interface_name;
  Recorder* r = user_data;

  if (g_strcmp0(method_name, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", r->server_name, "taverix-tests", "1.0", "1.2"));
  } else if (g_strcmp0(method_name, "GetCapabilities") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@as)", g_variant_new_strv((const gchar* const*)r->caps, -1)));
  } else if (g_strcmp0(method_name, "Notify") == 0) {
    record_notify(r, parameters);
    if (r->never_answer) {
      g_ptr_array_add(r->held, invocation); /* keeps the call pending until exit */
      return;
    }
    guint32 replaces_id;
    g_variant_get_child(parameters, 1, "u", &replaces_id);
    const guint32 id = replaces_id != 0 ? replaces_id : ++r->last_id;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    if (r->invoke_default_after_ms >= 0) {
      Click* c = g_new(Click, 1);
      c->recorder = r;
      c->id = id;
      g_timeout_add_full(G_PRIORITY_DEFAULT, (guint)r->invoke_default_after_ms, click, c, g_free);
    }
  } else if (g_strcmp0(method_name, "CloseNotification") == 0) {
    guint32 id;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_method_invocation_return_value(invocation, NULL);
    emit(r, "NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method_name);
  }
}

static const GDBusInterfaceVTable vtable = {method_call, NULL, NULL, {0}};

static void bus_acquired(GDBusConnection* connection, const char* name, gpointer user_data) {
  (void)name;
  Recorder* r = user_data;
  GError* error = NULL;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, &error);
  g_assert_no_error(error);
  r->connection = connection;
  if (g_dbus_connection_register_object(connection, PATH, node->interfaces[0], &vtable, r, NULL,
                                        &error) == 0) {
    g_printerr("notify-recorder: cannot register %s: %s\n", PATH, error->message);
    g_error_free(error);
    r->status = 1;
    g_main_loop_quit(r->loop);
  }
  g_dbus_node_info_unref(node);
}

static void name_acquired(GDBusConnection* connection, const char* name, gpointer user_data) {
  (void)connection, (void)name, (void)user_data;
  fputs("ready\n", stdout);
  fflush(stdout);
}

static void name_lost(GDBusConnection* connection, const char* name, gpointer user_data) {
  Recorder* r = user_data;
  if (connection == NULL)
    g_printerr("notify-recorder: no session bus\n");
  else
    g_printerr("notify-recorder: %s is owned by another process or was taken\n", name);
  r->status = 1;
  g_main_loop_quit(r->loop);
}

static gboolean quit(gpointer user_data) {
  Recorder* r = user_data;
  g_main_loop_quit(r->loop);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gchar* log_path = NULL;
  gchar* caps = NULL;
  gboolean never_answer = FALSE;
  gint invoke_default_after_ms = -1;
  gchar* activation_token = NULL;
  gchar* server_name = NULL;
  const GOptionEntry entries[] = {
      {"log", 0, 0, G_OPTION_ARG_FILENAME, &log_path, "Append one JSON line per Notify to FILE",
       "FILE"},
      {"never-answer", 0, 0, G_OPTION_ARG_NONE, &never_answer,
       "Record Notify calls but never reply", NULL},
      {"caps", 0, 0, G_OPTION_ARG_STRING, &caps,
       "Comma-separated capabilities (default body,actions)", "LIST"},
      {"invoke-default-after-ms", 0, 0, G_OPTION_ARG_INT, &invoke_default_after_ms,
       "Click each notification N ms after it was shown", "N"},
      {"activation-token", 0, 0, G_OPTION_ARG_STRING, &activation_token,
       "Send ActivationToken(id, TOKEN) before each click", "TOKEN"},
      {"server-name", 0, 0, G_OPTION_ARG_STRING, &server_name,
       "The name GetServerInformation answers", "NAME"},
      {NULL, 0, 0, 0, NULL, NULL, NULL}};

  GOptionContext* options = g_option_context_new("- a notification server for tests");
  g_option_context_add_main_entries(options, entries, NULL);
  GError* error = NULL;
  if (!g_option_context_parse(options, &argc, &argv, &error)) {
    g_printerr("notify-recorder: %s\n", error->message);
    return 2;
  }
  g_option_context_free(options);
  if (log_path == NULL) {
    g_printerr("notify-recorder: --log FILE is required\n");
    return 2;
  }

  Recorder r = {0};
  r.never_answer = never_answer;
  r.invoke_default_after_ms = invoke_default_after_ms;
  r.activation_token = activation_token;
  r.server_name = server_name != NULL ? server_name : "notify-recorder";
  r.held = g_ptr_array_new_with_free_func(g_object_unref);
  r.loop = g_main_loop_new(NULL, FALSE);
  r.log = fopen(log_path, "a");
  if (r.log == NULL) {
    g_printerr("notify-recorder: cannot open %s: %s\n", log_path, g_strerror(errno));
    return 1;
  }
  /* Empty items are dropped, so "--caps ''" advertises nothing. */
  gchar** items = g_strsplit(caps != NULL ? caps : "body,actions", ",", -1);
  GPtrArray* kept = g_ptr_array_new();
  for (gchar** item = items; *item != NULL; ++item)
    if (**item != '\0') g_ptr_array_add(kept, g_strdup(*item));
  g_ptr_array_add(kept, NULL);
  r.caps = (gchar**)g_ptr_array_free(kept, FALSE);
  g_strfreev(items);

  g_unix_signal_add(SIGTERM, quit, &r);
  g_unix_signal_add(SIGINT, quit, &r);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, NAME, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                     bus_acquired, name_acquired, name_lost, &r, NULL);
  g_main_loop_run(r.loop);

  g_bus_unown_name(owner);
  g_ptr_array_free(r.held, TRUE);
  g_main_loop_unref(r.loop);
  g_strfreev(r.caps);
  fclose(r.log);
  g_free(log_path);
  g_free(caps);
  g_free(activation_token);
  g_free(server_name);
  return r.status;
}
