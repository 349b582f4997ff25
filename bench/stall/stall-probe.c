/* taverix-stall-probe: measures how long the app's main loop goes without
 * running, for the stall benchmark. Preloaded (LD_PRELOAD) into the app; the
 * app itself is not changed and knows nothing of it.
 *
 * In the process named "taverix" only (not the engine's helper processes,
 * which inherit the preload), it adds a 5 ms timer of high priority to the
 * default main context. The timer re-arms 5 ms after each run, so the gap
 * between two runs, less 5 ms, is how long the loop was held: by one
 * callback that ran long, by work that kept it busy, or by the machine not
 * running the thread at all. The main thread's own processor time between
 * two runs tells the app's part: "longest_busy_ms" is the most of it
 * between two runs, whatever the machine's load. Every second it writes its
 * figures since the last reset to the file named by TAVERIX_STALL_PROBE as
 * one JSON line:
 *   {"ticks": n, "longest_ms": x, "longest_busy_ms": x, "over_16ms": n,
 *    "over_50ms": n, "busy_over_50ms": n}
 * A file "<that name>.reset" makes it start over (it removes the file),
 * checked every 50 ms. */
#include <glib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define INTERVAL_MS 5

static const char* out_path;
static char reset_path[4096];
static gint64 last_run; /* monotonic µs of the last run; 0 before the first */
static gint64 last_write;
static gint64 last_cpu; /* the main thread's processor time then, µs */
static guint64 ticks, over_16, over_50, busy_over_50;
static gint64 longest_us, longest_busy_us;

static gint64 thread_cpu(void) {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (gint64)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void write_figures(void) {
  char tmp[4200];
  snprintf(tmp, sizeof tmp, "%s.tmp", out_path);
  FILE* f = fopen(tmp, "w");
  if (f == NULL) return;
  fprintf(f,
          "{\"ticks\": %llu, \"longest_ms\": %.1f, \"longest_busy_ms\": %.1f, \"over_16ms\": %llu, "
          "\"over_50ms\": %llu, \"busy_over_50ms\": %llu}\n",
          (unsigned long long)ticks, (double)longest_us / 1000.0, (double)longest_busy_us / 1000.0,
          (unsigned long long)over_16, (unsigned long long)over_50,
          (unsigned long long)busy_over_50);
  fclose(f);
  rename(tmp, out_path);
}

static gboolean tick(gpointer data) {
  (void)data;
  const gint64 now = g_get_monotonic_time();
  const gint64 cpu = thread_cpu();
  if (last_run != 0) {
    const gint64 held = now - last_run - INTERVAL_MS * 1000;
    const gint64 busy = cpu - last_cpu;
    ticks++;
    if (held > longest_us) longest_us = held;
    if (busy > longest_busy_us) longest_busy_us = busy;
    if (held > 16000) over_16++;
    if (held > 50000) over_50++;
    if (busy > 50000) busy_over_50++;
  }
  last_run = now;
  last_cpu = cpu;
  if (ticks % 10 == 0 && access(reset_path, F_OK) == 0) {
    unlink(reset_path);
    ticks = over_16 = over_50 = busy_over_50 = 0;
    longest_us = longest_busy_us = 0;
    last_write = 0;
  }
  if (now - last_write >= 1000000 || last_write == 0) {
    write_figures();
    last_write = g_get_monotonic_time();
    last_run = last_write; /* the write is the probe's own time, not the app's */
    last_cpu = thread_cpu();
  }
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) static void start(void) {
  out_path = getenv("TAVERIX_STALL_PROBE");
  if (out_path == NULL || *out_path == '\0') return;
  char name[64] = "";
  FILE* comm = fopen("/proc/self/comm", "r");
  if (comm == NULL) return;
  const gboolean read = fgets(name, sizeof name, comm) != NULL;
  fclose(comm);
  if (!read || strcmp(name, "taverix\n") != 0) return;
  snprintf(reset_path, sizeof reset_path, "%s.reset", out_path);
  g_timeout_add_full(G_PRIORITY_HIGH, INTERVAL_MS, tick, NULL, NULL);
}
