#pragma once
// The events a window tells its listeners about itself. GTK layer only.

#include <glib.h>

#include <memory>
#include <string_view>

namespace taverix::shell {

class EventHub;
class WindowsRoom;
struct WindowState;

// The page's own menus take the keyboard while they show: its popup (a grab
// on X11, an xdg_popup's grab on Wayland) and its tray icon's menu, which the
// panel shows in a window of its own. The window loses the focus to them and
// gets it back when they close; the page, which asked for the menu, hears
// neither. While one shows, and for a moment after the last closes (the
// focus comes back after the close, in an event of its own), focus changes
// are held; then each window's listeners hear the focus it has, if that is
// not what they heard last, so a real change (the user went to another
// window meanwhile) still arrives, once.
class FocusHold {
 public:
  // `windows` and `events` outlive it.
  FocusHold(WindowsRoom& windows, EventHub& events) : windows_(windows), events_(events) {}
  FocusHold(const FocusHold&) = delete;
  FocusHold& operator=(const FocusHold&) = delete;
  ~FocusHold();

  // Held while the returned token lives: one per open menu.
  using Token = std::shared_ptr<void>;
  Token hold();
  bool holding() const { return menus_ > 0 || settle_ != 0; }

 private:
  void release();
  WindowsRoom& windows_;
  EventHub& events_;
  int menus_ = 0;
  // A token outliving the hold (a popup's widget torn down after the state)
  // releases nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>();
  guint settle_ = 0;  // the moment after the last menu closed
};

// Connects the window's own events (resized, moved, focus, blur,
// scale-factor-changed) to its listeners.
void watch_window_events(WindowsRoom& windows, EventHub& events, const FocusHold& focus_hold,
                         WindowState& window);

// Tells every window's listeners of a new theme ("light" or "dark").
void theme_changed(const WindowsRoom& windows, EventHub& events, std::string_view theme);

}  // namespace taverix::shell
