#pragma once
// One running copy of the app per session: the GtkApplication is unique on
// the session bus, and a second launch hands its activation token over to
// the running copy, whose window the desktop then lets come forward.

#include <gtk/gtk.h>

#include <string>

#include "shell/gobject.hpp"
#include "shell/present.hpp"

namespace taverix::shell {

// This launch's tokens, from the environment. Read them before gtk_init,
// which takes DESKTOP_STARTUP_ID out of the environment.
LaunchTokens read_launch_tokens();

// The tokens on their way between two launches.
struct Handover {
  LaunchTokens own;       // sent along when this launch hands over to a running copy
  LaunchTokens received;  // the other launch's, while its activation runs here
};

// A GtkApplication that adds `handover.own` to what it sends when it turns
// out to be a second launch, and fills `handover.received` for the length of
// an activation that another launch sent. `handover` must outlive it.
Ref<GtkApplication> new_application(const char* id, Handover& handover);

}  // namespace taverix::shell
