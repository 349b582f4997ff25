// The smallest honest WebKitGTK program: one window, one web view, one URL.
// It is the floor the app's start-up time and memory are measured against,
// and the subject of the end-to-end harness's own self-test.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argc > 0 ? argv[0] : "taverix-floor");
    return 2;
  }
  gtk_init(&argc, &argv);

  // Both widgets belong to GTK: the toplevel to GTK's window list, the web
  // view to the window; destroying the window releases them.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 840);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
