// Asks GTK's icon theme for an icon by name, as a panel, a launcher or a
// notification server on the desktop does, and loads the image it finds.
//
//   taverix-icon-lookup [--search-path DIR]... NAME SIZE
//
// Prints "<file> <width>x<height>" and exits 0 when NAME resolves to a file
// that loads; exits 1 when it does not. Without --search-path the display's
// default theme is asked (folders from XDG_DATA_HOME and XDG_DATA_DIRS);
// with it, a hicolor theme over exactly those folders (no display needed).
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  GPtrArray* folders = g_ptr_array_new();
  int at = 1;
  while (at + 1 < argc && strcmp(argv[at], "--search-path") == 0) {
    g_ptr_array_add(folders, argv[at + 1]);
    at += 2;
  }
  char* end = NULL;
  const long size = at + 2 == argc ? strtol(argv[at + 1], &end, 10) : 0;
  if (at + 2 != argc || *end != '\0' || size < 1 || size > 4096) {
    fprintf(stderr, "usage: %s [--search-path DIR]... NAME SIZE\n", argv[0]);
    return 2;
  }
  const char* name = argv[at];

  GtkIconTheme* theme;
  if (folders->len == 0) {
    if (!gtk_init_check(NULL, NULL)) {
      fprintf(stderr, "taverix-icon-lookup: cannot open the display\n");
      return 2;
    }
    theme = g_object_ref(gtk_icon_theme_get_default());
  } else {
    theme = gtk_icon_theme_new();
    gtk_icon_theme_set_search_path(theme, (const char**)folders->pdata, (int)folders->len);
    gtk_icon_theme_set_custom_theme(theme, "hicolor");
  }

  int status = 1;
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name, (int)size, 0);
  if (info == NULL) {
    fprintf(stderr, "taverix-icon-lookup: no icon \"%s\" at %ld px\n", name, size);
  } else {
    const char* file = gtk_icon_info_get_filename(info);
    GError* error = NULL;
    GdkPixbuf* image = gtk_icon_info_load_icon(info, &error);
    if (image == NULL) {
      fprintf(stderr, "taverix-icon-lookup: %s: %s\n", file ? file : name, error->message);
      g_error_free(error);
    } else {
      printf("%s %dx%d\n", file ? file : "(built in)", gdk_pixbuf_get_width(image),
             gdk_pixbuf_get_height(image));
      g_object_unref(image);
      status = 0;
    }
    g_object_unref(info);
  }
  g_object_unref(theme);
  g_ptr_array_free(folders, TRUE);
  return status;
}
