/* What the fake D-Bus services of the end-to-end tests share: each is a
 * small program on the test's private session bus that owns one well-known
 * name, serves objects described by its introspection XML and reports what
 * happens to it as lines on stdout, which the test reads
 * (lib/helper.mjs). */
#ifndef TAVERIX_FAKE_SERVICE_H
#define TAVERIX_FAKE_SERVICE_H

#include <gio/gio.h>

/* Connects to the session bus and reads `introspection` (a <node> of
 * interfaces); `program` names the service in its error messages. Exits
 * with status 1, saying why, when either fails. */
GDBusConnection* fake_service_connect(const char* program, const char* introspection);

/* Serves interface number `interface` of the introspection (in the order
 * written) at `path` with `vtable`; exits with status 1 when it cannot. */
void fake_service_register(GDBusConnection* bus, const char* path, int interface,
                           const GDBusInterfaceVTable* vtable);

/* One line on stdout, flushed at once so that the test sees it. */
void fake_service_say(const char* format, ...) G_GNUC_PRINTF(1, 2);

/* Owns `name`, prints "ready" once it is owned, exits with status 1 when it
 * is lost, and runs the main loop (never returns). A service owns the name
 * even where one on standby holds it. */
G_GNUC_NORETURN void fake_service_run(GDBusConnection* bus, const char* name);

/* Before fake_service_run: the service stands by, a desktop's default that
 * gives the name up to a service a test starts and takes it back once that
 * one has gone. */
void fake_service_standby(void);

#endif
