// What the app's process sets before any library it links has started. The
// executable's pre-initialisers run ahead of every shared library's
// constructors, GLib's included; part of the executable only (an object
// library linked into app/taverix), never of a library or a test.
//
// GLib's slice allocator (GLib before 2.76: since then a slice is a plain
// malloc) keeps the slices a thread frees in magazines of that thread and in
// a depot, which it trims only when more slices of the same size are freed
// later, and gives a slab back only once every slice on it is free. A burst
// on one thread (a page's thousands of notifications, each with its
// GObjects, variants and D-Bus messages on the notification worker and the
// bus thread) left that memory held after the burst for good, out of reach
// of malloc_trim. On malloc, slices are freed like the rest and the worker's
// trim after a burst gives the pages back (bench/README.md, "Soak"). The
// choice has to be made before the first slice: GLib reads it once, at its
// first allocation, which its own constructor makes; an environment variable
// (G_SLICE) would do the same but be inherited by every program the app
// starts, the engine's processes included.

#include <glib.h>

namespace {

void slices_on_malloc(int, char**, char**) noexcept {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const preinit)(int, char**,
                                                                    char**) = &slices_on_malloc;

}  // namespace
