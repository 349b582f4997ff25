/* wl-keys [-d MS] CHORD...: types each chord ("ctrl+e", "Down", "shift+F10": xdotool's
 * spelling, modifiers then an XKB keysym name) on the Wayland compositor's
 * seat through a virtual keyboard (zwp_virtual_keyboard_v1), as a physical
 * keyboard does: the keymap is a whole US layout (evdev rules, pc105), every
 * modifier is a key of its own (Control_L, Shift_L, Alt_L, Super_L) pressed
 * before the chord's key and released after it, and the modifier state sent
 * with each is the one that keymap gives. -d waits MS milliseconds between
 * two chords, as a person typing does (a menu the last key opened maps
 * meanwhile).
 *
 * A keymap holding only the typed keys (what wtype uploads) puts the last
 * key on the keymap's highest keycode, which GTK 3's Wayland keymap never
 * searches when it maps an accelerator's keyval to keycodes, so a menu
 * accelerator typed that way never fires; a real keyboard's letters never
 * sit there. Exits 1 on an unknown key or when the compositor offers no
 * virtual keyboard. */
#define _GNU_SOURCE
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data, (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

struct keyboard {
  struct wl_display* display;
  struct zwp_virtual_keyboard_v1* device;
  struct xkb_keymap* keymap;
  struct xkb_state* state;
};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

/* The keycode (XKB's numbering) and shift level of the first key whose
 * first layout has `sym`; 0 when none has. */
static xkb_keycode_t find_key(struct xkb_keymap* keymap, xkb_keysym_t sym,
                              xkb_level_index_t* level_out) {
  for (xkb_level_index_t level = 0; level < 2; level++) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); code++) {
      const xkb_keysym_t* syms;
      int n = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
      for (int i = 0; i < n; i++) {
        if (syms[i] == sym) {
          *level_out = level;
          return code;
        }
      }
    }
  }
  return 0;
}

/* Presses or releases one key, then tells the seat the modifier state the
 * keymap gives after it, as a keyboard's driver does. */
static void send_key(struct keyboard* kb, xkb_keycode_t code, bool down) {
  zwp_virtual_keyboard_v1_key(
      kb->device, now_ms(), code - 8,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  xkb_state_update_key(kb->state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  zwp_virtual_keyboard_v1_modifiers(
      kb->device, xkb_state_serialize_mods(kb->state, XKB_STATE_MODS_DEPRESSED),
      xkb_state_serialize_mods(kb->state, XKB_STATE_MODS_LATCHED),
      xkb_state_serialize_mods(kb->state, XKB_STATE_MODS_LOCKED),
      xkb_state_serialize_layout(kb->state, XKB_STATE_LAYOUT_EFFECTIVE));
  wl_display_roundtrip(kb->display);
  usleep(2000);
}

static const struct {
  const char* name;
  const char* keysym;
} modifiers[] = {
    {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"},
    {"alt", "Alt_L"},      {"super", "Super_L"},     {"logo", "Super_L"},
};

static xkb_keycode_t modifier_key(struct xkb_keymap* keymap, const char* name) {
  for (size_t i = 0; i < sizeof modifiers / sizeof modifiers[0]; i++) {
    if (strcasecmp(modifiers[i].name, name) == 0) {
      xkb_level_index_t level;
      return find_key(keymap, xkb_keysym_from_name(modifiers[i].keysym, XKB_KEYSYM_NO_FLAGS),
                      &level);
    }
  }
  return 0;
}

/* Types one chord; false (saying why) when a name is unknown. */
static bool type_chord(struct keyboard* kb, const char* chord) {
  char buffer[256];
  snprintf(buffer, sizeof buffer, "%s", chord);
  xkb_keycode_t held[8];
  size_t n_held = 0;
  char* name = buffer;
  for (char* plus; (plus = strchr(name, '+')) != NULL && plus[1] != '\0'; name = plus + 1) {
    *plus = '\0';
    xkb_keycode_t code = modifier_key(kb->keymap, name);
    if (code == 0 || n_held == sizeof held / sizeof held[0]) {
      fprintf(stderr, "wl-keys: no modifier %s in %s\n", name, chord);
      return false;
    }
    held[n_held++] = code;
  }
  xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
  if (sym == XKB_KEY_NoSymbol) sym = xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
  xkb_level_index_t level = 0;
  xkb_keycode_t code = sym == XKB_KEY_NoSymbol ? 0 : find_key(kb->keymap, sym, &level);
  if (code == 0) {
    fprintf(stderr, "wl-keys: no key %s in the keymap\n", name);
    return false;
  }
  // A symbol on the shifted level ("A", "question") is typed with Shift.
  if (level == 1 && n_held < sizeof held / sizeof held[0])
    held[n_held++] = modifier_key(kb->keymap, "shift");
  for (size_t i = 0; i < n_held; i++) send_key(kb, held[i], true);
  send_key(kb, code, true);
  send_key(kb, code, false);
  for (size_t i = n_held; i-- > 0;) send_key(kb, held[i], false);
  return true;
}

/* Gives the virtual keyboard its keymap, as text in a sealed memory file. */
static bool upload_keymap(struct keyboard* kb) {
  char* text = xkb_keymap_get_as_string(kb->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == NULL) return false;
  size_t size = strlen(text) + 1;
  int fd = memfd_create("wl-keys-keymap", MFD_CLOEXEC);
  bool ok = fd >= 0 && write(fd, text, size) == (ssize_t)size;
  if (ok)
    zwp_virtual_keyboard_v1_keymap(kb->device, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   (uint32_t)size);
  if (fd >= 0) close(fd);
  free(text);
  return ok;
}

int main(int argc, char** argv) {
  int first = 1;
  long delay_ms = 0;
  if (argc > 2 && strcmp(argv[1], "-d") == 0) {
    char* end;
    delay_ms = strtol(argv[2], &end, 10);
    if (*end != '\0' || delay_ms < 0 || delay_ms > 60000) delay_ms = -1;
    first = 3;
  }
  if (first >= argc || delay_ms < 0) {
    fprintf(stderr, "usage: wl-keys [-d MS] CHORD...  (ctrl+e, Down, shift+F10)\n");
    return 2;
  }
  struct keyboard kb = {0};
  kb.display = wl_display_connect(NULL);
  if (kb.display == NULL) {
    fprintf(stderr, "wl-keys: cannot connect to the compositor\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(kb.display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(kb.display);
  if (seat == NULL || manager == NULL) {
    fprintf(stderr, "wl-keys: the compositor offers no %s\n",
            seat == NULL ? "seat" : "virtual keyboard");
    return 1;
  }
  struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const struct xkb_rule_names names = {.rules = "evdev", .model = "pc105", .layout = "us"};
  kb.keymap =
      context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
  if (kb.keymap == NULL) {
    fprintf(stderr, "wl-keys: cannot compile the US keymap\n");
    return 1;
  }
  kb.state = xkb_state_new(kb.keymap);
  kb.device = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  if (!upload_keymap(&kb)) {
    fprintf(stderr, "wl-keys: cannot hand the keymap over\n");
    return 1;
  }
  wl_display_roundtrip(kb.display);
  int status = 0;
  for (int i = first; i < argc && status == 0; i++) {
    if (i > first) usleep((useconds_t)delay_ms * 1000);
    if (!type_chord(&kb, argv[i])) status = 1;
  }
  zwp_virtual_keyboard_v1_destroy(kb.device);
  wl_display_roundtrip(kb.display);
  xkb_state_unref(kb.state);
  xkb_keymap_unref(kb.keymap);
  xkb_context_unref(context);
  wl_registry_destroy(registry);
  wl_display_disconnect(kb.display);
  return status;
}
