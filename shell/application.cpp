#include "shell/application.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/fatal.hpp"
#include "shell/folder_lock.hpp"
#include "shell/instance.hpp"
#include "shell/modules/app.hpp"
#include "shell/root.hpp"
#include "shell/sandbox.hpp"
#include "shell/windows/accessible.hpp"
#include "shell/windows/rendering.hpp"
#include "shell_badge_script.embed.hpp"
#include "shell_channel_script.embed.hpp"
#include "shell_core_script.embed.hpp"
#include "shell_namespace_script.embed.hpp"

namespace taverix::shell {

// The application's start-up and run: what only building, starting and
// running it uses, around the composition root (root.hpp).
struct AppStartup {
  std::vector<std::unique_ptr<Plugin>> plugins;  // registration order
  SetupStep setup;
  RunEventHandler handler;
  App* app = nullptr;  // the handle given to the set-up step and the run-event handler

  // The shell's own document-start scripts, until the root takes them.
  DocumentStartScripts shell_scripts;
  // The activation tokens passed between this launch and another one; the
  // application (in `shell`) refers to it, so it is declared first and
  // outlives it.
  Handover handover;
  std::optional<Shell> shell;  // from build() on

  std::vector<Ref<GdkPixbuf>> icons;  // the window icon, at its size and at twice it
  // Whether the web processes can be confined: started when the app is
  // built, ended before the web context is made.
  std::optional<SandboxCheck> sandbox_check;
  bool ready_seen = false;
  // The website-data folders' locks, held for the life of the process once
  // taken; `profile_in_use` when another process holds one of them.
  std::vector<FolderLock> profile_locks;
  bool profile_in_use = false;
};

namespace {

std::string wrap_in_function_scope(std::string_view script) {
  std::string wrapped = "(function () {\n";
  wrapped += script;
  wrapped += "\n})();\n";
  return wrapped;
}

// The app's folders under the user's XDG base folders, as GLib defines them.
AppFolders app_folders(const Context& context) {
  XdgBases bases{g_get_user_data_dir(), g_get_user_config_dir(), g_get_user_cache_dir(),
                 g_get_user_state_dir(), std::nullopt};
  // GLib falls back to the cache folder; the app's runtime folder is only
  // where the desktop has one.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') bases.runtime = runtime;
  return AppFolders(context.identity.identifier, bases);
}

// Text fields are checked in the user's languages, most preferred first:
// the locale's names without encoding or modifier ("en_US.UTF-8" gives
// "en_US"). Languages without an installed dictionary are skipped by the
// engine's checker; with none left it checks nothing.
std::vector<std::string> spelling_languages() {
  std::vector<std::string> languages;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string language(*name);
    language = language.substr(0, language.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    if (std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(std::move(language));
  }
  return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
  const std::vector<std::string> languages = spelling_languages();
  if (languages.empty()) return;
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

// Website data that survives a restart: cookies and local storage, in the
// app's data and cache folders. The web processes are confined where the
// sandbox can start (shell/sandbox.hpp).
Ref<WebKitWebContext> make_web_context(const AppFolders& folders, const SandboxChoice& sandbox,
                                       bool session_bus) {
  auto manager = adopt(
      webkit_website_data_manager_new("base-data-directory", folders.data().c_str(),
                                      "base-cache-directory", folders.cache().c_str(), nullptr));
  const GChars cookies{g_build_filename(folders.data().c_str(), "cookies.sqlite", nullptr)};
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // Already the engine's default; stated so that no certificate error is
  // ever let through.
  webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  auto web_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  apply_sandbox(web_context.get(), sandbox, session_bus);
  enable_spell_checking(web_context.get());
  return web_context;
}

Ref<GdkPixbuf> make_icon(const resources::Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return {};
  // The pixels are compiled in and outlive the pixbuf.
  return adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                        static_cast<int>(icon.width), static_cast<int>(icon.height),
                                        static_cast<int>(icon.width * 4), nullptr, nullptr));
}

// Every window's icon, offered at its size and at twice it: a window
// manager on a display at scale 2 takes the larger one and keeps it sharp.
void set_default_icons(AppStartup& startup) {
  for (const resources::Icon* icon :
       {&startup.shell->context.icon, &startup.shell->context.icon_2x})
    if (auto pixbuf = make_icon(*icon)) startup.icons.push_back(std::move(pixbuf));
  if (startup.icons.empty()) return;
  std::unique_ptr<GList, FreeWith<g_list_free>> list;
  for (auto it = startup.icons.rbegin(); it != startup.icons.rend(); ++it)
    list.reset(g_list_prepend(list.release(), it->get()));
  gtk_window_set_default_icon_list(list.get());
}

// Two processes on one website-data folder would risk its data. On a session
// bus the second launch never gets here (it hands over); the locks keep apart
// the launches that cannot meet there: no bus, a bus that refused us the name,
// or two sessions on one home folder. The data folder's lock comes first; the
// cache folder's covers profiles that share only their cache. A folder that
// cannot be locked at all (no write access, no locks on its file system) does
// not stop the app.
bool lock_profile(AppStartup& startup) {
  const AppFolders& folders = startup.shell->folders;
  for (const std::string* folder : {&folders.data(), &folders.cache()}) {
    auto lock = FolderLock::take(*folder);
    if (lock) {
      startup.profile_locks.push_back(std::move(*lock));
    } else if (lock.error().failure == FolderLock::Failure::held) {
      startup.profile_in_use = true;
      startup.profile_locks.clear();
      return false;
    } else {
      g_debug("no lock on %s: %s", folder->c_str(), lock.error().message.c_str());
    }
  }
  return true;
}

void on_startup(AppStartup& startup) noexcept {
  bool ours = false;
  try {
    ours = lock_profile(startup);
  } catch (const std::exception& e) {
    fatal(std::string("cannot lock the website data: ") + e.what());
  }
  if (!ours) return;  // App::run ends the process before anything else runs
  Shell& shell = *startup.shell;
  // The one line a developer build writes of itself; the product says nothing.
  if (this_build() == BuildKind::developer)
    std::fprintf(
        stderr, "%s %s: developer build (web inspector; the page's console on the terminal)\n",
        shell.context.identity.product_name.c_str(), shell.context.identity.version.c_str());
  GApplication* app = G_APPLICATION(shell.gtk_app.get());
  auto web_context = make_web_context(shell.folders, startup.sandbox_check->finish(),
                                      g_application_get_dbus_connection(app) != nullptr);
  startup.sandbox_check.reset();
  shell.start(std::move(web_context));
  set_default_icons(startup);
  name_application_accessible();
}

void on_activate(AppStartup& startup) noexcept {
  WindowsRoom& windows = startup.shell->windows;
  if (startup.ready_seen) {
    // Another launch handed over to us: it opens nothing, but the window
    // comes forward with that launch's token.
    if (WindowState* window = windows.active_window())
      present_window(window->window, startup.handover.received);
    return;
  }
  startup.ready_seen = true;
  // The configuration lists no windows to create before the set-up step.
  if (startup.setup) {
    std::expected<void, std::string> result;
    try {
      result = startup.setup(*startup.app);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    }
    if (!result)
      fatal("Failed to setup app: error encountered during setup hook: " + result.error());
  }
  windows.emit(RunEventKind::ready);
}

gboolean on_quit_signal(gpointer data) noexcept {
  g_application_quit(G_APPLICATION(data));
  return G_SOURCE_CONTINUE;
}

// Registers the application, which emits "startup" when this launch is the
// primary instance. On a session bus the application is unique: a launch that
// finds another copy there becomes remote and hands over to it. Without a bus
// GLib would fall back to a non-unique application by itself; we ask for one
// outright. A bus that refuses us the name (a policy) would make GLib's own
// run print a message and end with status 1; that case, too, runs non-unique.
// Either way the lock taken in "startup" keeps a second process off the
// website data.
void register_instance(GtkApplication* gtk_app) {
  GApplication* app = G_APPLICATION(gtk_app);
  if (!finish<Ref<GDBusConnection>>(g_bus_get_sync, G_BUS_TYPE_SESSION, nullptr).value)
    g_application_set_flags(app, G_APPLICATION_NON_UNIQUE);
  GErrorPtr refused;
  if (g_application_register(app, nullptr, error_out(refused))) return;
  g_application_set_flags(app, G_APPLICATION_NON_UNIQUE);
  GErrorPtr error;
  if (g_application_register(app, nullptr, error_out(error))) return;
  fatal("cannot register the application: " +
        std::string(error ? error->message : "no reason given"));
}

}  // namespace

// ---------------------------------------------------------------- AppBuilder

AppBuilder::AppBuilder() : startup_(std::make_unique<AppStartup>()) {
  DocumentStartScripts& scripts = startup_->shell_scripts;
  scripts.shell_before_labels = {std::string(shell_namespace_script),
                                 std::string(shell_channel_script)};
  scripts.shell_after_labels = {std::string(shell_core_script)};
  scripts.shell_every_frame = {std::string(shell_badge_script)};
}

AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  startup_->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
  startup_->setup = std::move(step);
  return *this;
}

std::expected<App, std::string> AppBuilder::build(Context context) && {
  std::shared_ptr<AppStartup> startup(std::move(startup_));
  AppFolders folders = app_folders(context);
  // First: bwrap runs while the toolkit starts and the app registers.
  startup->sandbox_check = SandboxCheck::start();

  // Before gtk_init, which takes the startup id out of the environment.
  startup->handover.own = read_launch_tokens();
  g_set_prgname(context.identity.identifier.c_str());
  g_set_application_name(context.package.name.c_str());
  // The run loop needs a display; without one GTK would end the process
  // with a status of its own.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected("cannot open display " + std::string(display != nullptr ? display : ""));
  }
  auto gtk_app = new_application(context.identity.identifier.c_str(), startup->handover);
  if (!gtk_app) return std::unexpected(std::string("cannot create the GTK application"));

  AppStartup* raw = startup.get();
  Shell& shell =
      startup->shell.emplace(std::move(context), std::move(folders), std::move(gtk_app),
                             std::move(startup->shell_scripts), [raw](const RunEvent& event) {
                               if (raw->handler && raw->app != nullptr)
                                 raw->handler(*raw->app, event);
                             });
  const Context& ctx = shell.context;

  for (auto& module : make_core_modules(ctx)) startup->plugins.push_back(std::move(module));
  for (auto& module : make_table_modules(shell.table_states()))
    startup->plugins.push_back(std::move(module));

  Dispatcher& dispatcher = shell.bridge.dispatcher;
  for (auto& plugin : startup->plugins) {
    if (dispatcher.module(plugin->name()) != nullptr)
      return std::unexpected("plugin " + std::string(plugin->name()) + " is registered twice");
    dispatcher.add_module(*plugin);
    for (const auto& script : plugin->page_scripts())
      shell.scripts.modules.push_back(wrap_in_function_scope(script));
  }
  for (auto& plugin : startup->plugins) {
    if (auto ok = plugin->setup(ctx); !ok)
      return std::unexpected("plugin " + std::string(plugin->name()) +
                             " failed to set up: " + ok.error());
  }

  connect<void(GApplication*)>(shell.gtk_app.get(), "startup",
                               [raw](GApplication*) { on_startup(*raw); });
  connect<void(GApplication*)>(shell.gtk_app.get(), "activate",
                               [raw](GApplication*) { on_activate(*raw); });
  return App(std::move(startup));
}

// ----------------------------------------------------------------------- App

const Context& App::context() const { return startup_->shell->context; }

WindowsRoom& App::windows() const { return startup_->shell->windows; }

void App::run(RunEventHandler handler) {
  AppStartup& startup = *startup_;
  Shell& shell = *startup.shell;
  startup.handler = std::move(handler);
  startup.app = this;
  // A quit sent by the system ends the app like "Quit".
  g_unix_signal_add(SIGTERM, on_quit_signal, shell.gtk_app.get());
  g_unix_signal_add(SIGINT, on_quit_signal, shell.gtk_app.get());
  register_instance(shell.gtk_app.get());
  // Another process works on this profile's website data: nothing to do here.
  if (startup.profile_in_use) std::exit(0);
  // A second launch only sends its activation to the running copy.
  const bool hands_over = g_application_get_is_remote(G_APPLICATION(shell.gtk_app.get()));
  // No arguments: the app reads none of its own, and GTK gets none either.
  g_application_run(G_APPLICATION(shell.gtk_app.get()), 0, nullptr);
  if (hands_over) std::exit(0);
  shell.windows.emit(RunEventKind::exit);
  std::exit(0);
}

}  // namespace taverix::shell
