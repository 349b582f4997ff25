/* xdrag URI: a small window at the screen's top-left corner that is the
 * source of a drag carrying URI as text/uri-list, the way a file manager
 * offers a file. The test presses the mouse button on it, moves the pointer
 * onto another window and releases it there (xdotool); GTK does the rest
 * through the real XDND protocol. Prints "ready X Y" (a point inside the
 * source, in screen coordinates) once shown, then "end" or "failed REASON"
 * when the drag is over, and exits. */
#include <gtk/gtk.h>
#include <stdio.h>

static const char* uri_list[2];

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user) {
  (void)widget, (void)context, (void)info, (void)time, (void)user;
  gtk_selection_data_set_uris(data, (gchar**)uri_list);
}

static gboolean on_drag_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result,
                               gpointer user) {
  (void)widget, (void)context, (void)user;
  printf("failed %d\n", (int)result);
  fflush(stdout);
  gtk_main_quit();
  return TRUE;
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  (void)widget, (void)context, (void)user;
  printf("end\n");
  fflush(stdout);
  gtk_main_quit();
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer user) {
  (void)event, (void)user;
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  printf("ready %d %d\n", x + 40, y + 40);
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: xdrag URI\n");
    return 2;
  }
  gtk_init(NULL, NULL);
  uri_list[0] = argv[1];
  uri_list[1] = NULL;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "xdrag");
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkTargetEntry target = {(gchar*)"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
