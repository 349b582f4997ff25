// The smallest honest WebKitGTK program: one window, one web view, one URL.
// It is the floor the app's start-up time and memory are measured against,
// and the subject of the end-to-end harness's own self-test.
//
// --sandbox confines its web processes with the engine's bubblewrap sandbox,
// as the app does; without it the floor runs them unconfined, the baseline
// the figures before the app's sandbox were taken against.
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// What the engine needs for its sandbox beyond the switch: a default
// GApplication, whose id it writes into the sandbox's portal identity (it
// warns at every web process and keeps the portals from it without one; the
// floor never registers it), and a WAYLAND_DISPLAY given as an absolute path
// bound at that path (the engine binds only a name under XDG_RUNTIME_DIR).
std::unique_ptr<GApplication, Unref> confine(WebKitWebContext* context) {
  std::unique_ptr<GApplication, Unref> identity(
      g_application_new("com.taverix.floor", G_APPLICATION_NON_UNIQUE));
  g_application_set_default(identity.get());
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GdkDisplay* display = gdk_display_get_default();
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display) && wayland != nullptr &&
      g_path_is_absolute(wayland))
    webkit_web_context_add_path_to_sandbox(context, wayland, TRUE);
  return identity;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sandbox = argc == 3 && std::string_view(argv[1]) == "--sandbox";
  if (argc != 2 + (sandbox ? 1 : 0)) {
    std::fprintf(stderr, "usage: %s [--sandbox] URL\n", argc > 0 ? argv[0] : "taverix-floor");
    return 2;
  }
  const char* url = argv[argc - 1];
  gtk_init(&argc, &argv);

  // Before the first web process, which the web view's load starts.
  std::unique_ptr<GApplication, Unref> identity;
  if (sandbox) identity = confine(webkit_web_context_get_default());

  // Both widgets belong to GTK: the toplevel to GTK's window list, the web
  // view to the window; destroying the window releases them.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 840);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);

  gtk_widget_show_all(window);
  gtk_main();
  if (identity) g_application_set_default(nullptr);
  return 0;
}
