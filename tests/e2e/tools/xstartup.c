/* xstartup: print the X11 startup-notification messages sent on the display,
 * one per line as they were sent (e.g. `remove: ID=launch_TIME1234`), after a
 * first line `ready` once it listens. A message travels to the root window in
 * 20-byte client messages (_NET_STARTUP_INFO_BEGIN, then _NET_STARTUP_INFO)
 * from a window of the sender's and ends at a NUL byte. Runs until killed. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

#define MAX_SENDERS 16
#define MAX_MESSAGE 4096

struct partial {
  Window window;
  size_t length;
  char text[MAX_MESSAGE];
};

static struct partial partials[MAX_SENDERS];

static struct partial* partial_of(Window window, int begin) {
  struct partial* unused = NULL;
  for (int i = 0; i < MAX_SENDERS; i++) {
    if (partials[i].window == window) {
      if (begin) partials[i].length = 0;
      return &partials[i];
    }
    if (partials[i].window == None && unused == NULL) unused = &partials[i];
  }
  if (!begin) return NULL; /* the start of this one was missed */
  if (unused == NULL) unused = &partials[0];
  unused->window = window;
  unused->length = 0;
  return unused;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "xstartup: cannot open display\n");
    return 1;
  }
  const Atom begin_atom = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more_atom = XInternAtom(display, "_NET_STARTUP_INFO", False);
  /* The messages are sent to the root window with PropertyChangeMask. */
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.format != 8) continue;
    const int begin = event.xclient.message_type == begin_atom;
    if (!begin && event.xclient.message_type != more_atom) continue;
    struct partial* message = partial_of(event.xclient.window, begin);
    if (message == NULL) continue;
    for (int i = 0; i < 20; i++) {
      const char c = event.xclient.data.b[i];
      if (c == '\0') {
        fwrite(message->text, 1, message->length, stdout);
        fputc('\n', stdout);
        fflush(stdout);
        message->window = None;
        message->length = 0;
        break;
      }
      if (message->length < MAX_MESSAGE) message->text[message->length++] = c;
    }
  }
}
