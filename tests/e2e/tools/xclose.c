/* xclose WINDOW: ask a top-level window to close the way a window manager's
 * close button does, by sending it a WM_DELETE_WINDOW client message.
 * (xdotool's windowclose destroys the X window instead, which is not what a
 * user can do and makes GTK fail with an X error.) */
#include <X11/Xlib.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int x_failed = 0;

static int on_x_error(Display* display, XErrorEvent* error) {
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  fprintf(stderr, "xclose: X error: %s\n", text);
  x_failed = 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: xclose WINDOW-ID\n");
    return 2;
  }
  errno = 0;
  char* end = NULL;
  unsigned long id = strtoul(argv[1], &end, 0);
  if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
    fprintf(stderr, "xclose: not a window id: %s\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "xclose: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(on_x_error);

  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window)id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  if (XSendEvent(display, (Window)id, False, NoEventMask, &event) == 0) x_failed = 1;
  XSync(display, False);
  XCloseDisplay(display);
  return x_failed ? 1 : 0;
}
