#pragma once
// Downloads: what the web views download is saved to the user's download
// folder, its progress shows on the launcher, and a notification says when
// one has ended.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace taverix::shell {

struct Identity;
class WindowsRoom;

namespace downloads {
class Downloads;
}
namespace launcher {
class LauncherEntry;
}

// Saves every download of the application's web context from now on, and
// tells of them on `app`'s bus connection under `identity`'s names, their
// progress on `launcher`; the result lives as long as the application (the
// start-up keeps it), and `launcher` longer.
std::shared_ptr<downloads::Downloads> watch_downloads(GApplication* app,
                                                      WebKitWebContext* web_context,
                                                      const Identity& identity,
                                                      launcher::LauncherEntry& launcher);

// The web view of every window built from now on downloads a response that
// asks to be saved ("Content-Disposition: attachment"), and does not show
// it: the page stays.
void download_attachments(WindowsRoom& windows);

// The user's download folder, where downloads go: XDG_DOWNLOAD_DIR in
// user-dirs.dirs, or ~/Downloads when none is set (made when the first
// download needs it, not here).
std::string download_folder_path();

}  // namespace taverix::shell
