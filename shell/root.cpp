#include "shell/root.hpp"

#include "shell/downloads/downloads.hpp"
#include "shell/expected.hpp"
#include "shell/launcher/attention.hpp"
#include "shell/launcher/badge.hpp"
#include "shell/menus/default_menu.hpp"
#include "shell/resources/documents.hpp"
#include "shell/windows/offline.hpp"
#include "shell/windows/permissions.hpp"
#include "shell/windows/recovery.hpp"

namespace taverix::shell {

Shell::Shell(Context given_context, AppFolders app_folders, Ref<GtkApplication> application,
             DocumentStartScripts shell_scripts, RunEventSink sink)
    : context(std::move(given_context)),
      folders(std::move(app_folders)),
      gtk_app(std::move(application)),
      scripts(std::move(shell_scripts)),
      run_events(std::move(sink)),
      windows(gtk_app.get(), web_context, scripts, run_events),
      events(windows),
      menus(gtk_app.get(), context, windows, resources, events.hub, events.focus_hold),
      bridge(context, windows) {
  if (context.config.app.page_api) scripts.page_api = context.page_api_scripts;
  // The Badging API's calls (js/badge.js): the badge belongs to the app.
  bridge.dispatcher.add_shell_call(
      "badge", [this](const nlohmann::json& args, std::string_view) -> CommandResult {
        TAVERIX_TRY(badge, launcher::read_badge(args));
        if (launcher) launcher->set_badge(badge);
        return nullptr;
      });

  // What each room follows of every window, in this order (the end of a
  // document is heard in it too, and a response decided): events
  // (listeners and undelivered events, then the window's own events),
  // resources, the bridge's call ledger and background work, permission
  // requests, crash recovery, downloads (a response that asks to be saved,
  // before the service's responses are looked at), the tries of an
  // unreachable service, the menubar; the launcher entry's attention from
  // start() on.
  events.follow_windows();
  end_resources_with_documents(windows, resources, menus);
  bridge.follow_windows();
  watch_permission_requests(windows, context, bridge.dispatcher, device_answers);
  watch_web_processes(windows);
  download_attachments(windows);
  watch_reachability(windows, context);
  show_menubars(windows, menus);
}

Shell::~Shell() = default;

void Shell::start(Ref<WebKitWebContext> made_web_context) {
  web_context = std::move(made_web_context);
  bridge.register_schemes(web_context.get());
  GApplication* app = G_APPLICATION(gtk_app.get());
  launcher = std::make_unique<launcher::LauncherEntry>(g_application_get_dbus_connection(app),
                                                       context.identity.identifier + ".desktop");
  launcher::follow_attention(windows, *launcher);
  downloads = watch_downloads(app, web_context.get(), context.identity, *launcher);
  menus.default_menu = build_default_menu(menus);
  gtk_application_set_menubar(gtk_app.get(), menus.default_menu.get());
  events.follow_theme();
}

TableStates Shell::table_states() {
  return TableStates{
      .event = {events.hub, windows},
      .image = {resources, bridge.background, folders},
      .menu = {menus, resources, windows},
      .path = {folders},
      .resources = {resources, menus},
      .tray = {resources, events.hub, windows, events.focus_hold, menus, context, folders},
      .webview = {windows},
      .window = {windows, events.theme},
  };
}

}  // namespace taverix::shell
