/* taverix-gobject-count: counts the live GObjects of a process, by type, for
 * the soak runs. Preloaded (LD_PRELOAD) into the app; the app itself is not
 * changed and knows nothing of it.
 *
 * It stands in front of GObject's constructors (g_object_new and its
 * variants): each object made through them is counted under its type, and
 * its finalization takes it off the count. Objects that
 * GObject makes for itself without going through those entry points are not
 * seen; the count is for growth, not a census. An object is counted once
 * (a mark in its data), however many of the entry points it passed through,
 * and stays counted until it is finalized.
 *
 * Only a process whose name is TAVERIX_GOBJECT_COUNT_PROCESS (default
 * "taverix") counts; in any other (the launcher's shell, the engine's helper
 * processes) the library passes every call straight on. The counting process
 * writes /tmp/taverix-gobject-count-PID.ready; each time a file
 * /tmp/taverix-gobject-count-PID.request appears, it removes it and writes
 * the table to /tmp/taverix-gobject-count-PID.txt, one "TypeName live" line
 * per type with live objects. GObject's own instance counts
 * (GOBJECT_DEBUG=instance-count) need a GLib built with debugging, which
 * Debian's is not. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <glib-object.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

typedef GObject* (*NewWithProperties)(GType, guint, const char**, const GValue*);
typedef GObject* (*NewValist)(GType, const gchar*, va_list);

static gboolean counting;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static GHashTable* live; /* GType -> live objects */
static GQuark mark;
static char base[128];

static void gone(gpointer data) {
  pthread_mutex_lock(&lock);
  const gpointer key = data;
  const gsize n = GPOINTER_TO_SIZE(g_hash_table_lookup(live, key));
  if (n > 1)
    g_hash_table_insert(live, key, GSIZE_TO_POINTER(n - 1));
  else
    g_hash_table_remove(live, key);
  pthread_mutex_unlock(&lock);
}

static gpointer counted(gpointer object) {
  if (!counting || object == NULL || g_object_get_qdata(object, mark) != NULL) return object;
  const gpointer key = GSIZE_TO_POINTER(G_OBJECT_TYPE(object));
  pthread_mutex_lock(&lock);
  const gsize n = GPOINTER_TO_SIZE(g_hash_table_lookup(live, key));
  g_hash_table_insert(live, key, GSIZE_TO_POINTER(n + 1));
  pthread_mutex_unlock(&lock);
  g_object_set_qdata_full(object, mark, key, gone);
  return object;
}

GObject* g_object_new_with_properties(GType type, guint n, const char* names[],
                                      const GValue values[]) {
  static NewWithProperties real;
  if (real == NULL) real = (NewWithProperties)dlsym(RTLD_NEXT, "g_object_new_with_properties");
  GObject* object = real(type, n, names, values);
  return counted(object);
}

GObject* g_object_new_valist(GType type, const gchar* first, va_list args) {
  static NewValist real;
  if (real == NULL) real = (NewValist)dlsym(RTLD_NEXT, "g_object_new_valist");
  GObject* object = real(type, first, args);
  return counted(object);
}

gpointer g_object_new(GType type, const gchar* first, ...) {
  static NewValist real;
  if (real == NULL) real = (NewValist)dlsym(RTLD_NEXT, "g_object_new_valist");
  va_list args;
  va_start(args, first);
  GObject* object = real(type, first, args);
  va_end(args);
  return counted(object);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
typedef gpointer (*Newv)(GType, guint, GParameter*);

gpointer g_object_newv(GType type, guint n, GParameter* parameters) {
  static Newv real;
  if (real == NULL) real = (Newv)dlsym(RTLD_NEXT, "g_object_newv");
  gpointer object = real(type, n, parameters);
  return counted(object);
}
G_GNUC_END_IGNORE_DEPRECATIONS

static void write_table(void) {
  char path[160], temp[168];
  snprintf(path, sizeof path, "%s.txt", base);
  snprintf(temp, sizeof temp, "%s.tmp", base);
  FILE* out = fopen(temp, "w");
  if (out == NULL) return;
  pthread_mutex_lock(&lock);
  GHashTableIter iter;
  gpointer key, value;
  g_hash_table_iter_init(&iter, live);
  while (g_hash_table_iter_next(&iter, &key, &value))
    fprintf(out, "%s %zu\n", g_type_name((GType)GPOINTER_TO_SIZE(key)), GPOINTER_TO_SIZE(value));
  pthread_mutex_unlock(&lock);
  fclose(out);
  rename(temp, path);
}

static void* serve(void* unused) {
  (void)unused;
  char request[160];
  snprintf(request, sizeof request, "%s.request", base);
  for (;;) {
    usleep(100 * 1000);
    if (unlink(request) == 0) write_table();
  }
  return NULL;
}

static void leave(void) {
  char path[160];
  snprintf(path, sizeof path, "%s.ready", base);
  unlink(path);
}

__attribute__((constructor)) static void start(void) {
  const char* wanted = getenv("TAVERIX_GOBJECT_COUNT_PROCESS");
  if (strcmp(program_invocation_short_name, wanted != NULL ? wanted : "taverix") != 0) return;
  live = g_hash_table_new(NULL, NULL);
  mark = g_quark_from_static_string("taverix-gobject-count");
  snprintf(base, sizeof base, "/tmp/taverix-gobject-count-%ld", (long)getpid());
  pthread_t thread;
  if (pthread_create(&thread, NULL, serve, NULL) != 0) return;
  pthread_detach(thread);
  char path[160];
  snprintf(path, sizeof path, "%s.ready", base);
  FILE* ready = fopen(path, "w");
  if (ready != NULL) fclose(ready);
  atexit(leave);
  counting = TRUE;
}
