#pragma once
// The composition root: the one type that sees every room of the GTK layer.
// It is built once, when the application is built (application.cpp, its
// only user), and builds the rooms in order, handing each only references
// to what it uses; it decides the order in which the rooms follow the
// windows (the windows room's hook), and makes the table modules over their
// states. Nothing else takes it whole.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/app_folders.hpp"
#include "shell/bridge/schemes.hpp"
#include "shell/context.hpp"
#include "shell/events/room.hpp"
#include "shell/gobject.hpp"
#include "shell/launcher/entry.hpp"
#include "shell/menus/display.hpp"
#include "shell/modules/tables.hpp"
#include "shell/resources/table.hpp"
#include "shell/windows/device_answers.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

namespace downloads {
class Downloads;
}

class Shell {
 public:
  // The GTK application is registered later; `run_events` is where the
  // rooms' run events go (the app's handler, once it runs).
  Shell(Context given_context, AppFolders app_folders, Ref<GtkApplication> application,
        DocumentStartScripts shell_scripts, RunEventSink sink);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell();

  // What needs the started application ("startup", this process the
  // primary one): the web context, the schemes on it, the launcher entry,
  // the downloads, the default menu and the desktop's theme.
  void start(Ref<WebKitWebContext> made_web_context);

  // The table modules' states (modules/tables.hpp).
  TableStates table_states();

  const Context context;
  const AppFolders folders;
  const Ref<GtkApplication> gtk_app;
  // The modules' scripts are added as they are registered, before any window.
  DocumentStartScripts scripts;
  const RunEventSink run_events;
  Ref<WebKitWebContext> web_context;  // from start()

  // The rooms, in the order they are built.
  WindowsRoom windows;
  EventsRoom events;
  ResourceTable resources;  // what the pages made, by rid
  Menus menus;
  Bridge bridge;
  DeviceAnswers device_answers;  // the user's, for the process
  // The app's launcher entry (from start() on): the downloads' progress,
  // the pages' badge and the windows' call for attention.
  std::unique_ptr<launcher::LauncherEntry> launcher;
  std::shared_ptr<downloads::Downloads> downloads;  // from start()
};

}  // namespace taverix::shell
