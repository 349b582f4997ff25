#include "shell/sandbox.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace taverix::shell {
namespace {

// The programs the engine runs for its sandbox (Debian's build names them by
// these paths, not through PATH).
constexpr const char* bwrap_path = "/usr/bin/bwrap";
constexpr const char* dbus_proxy_path = "/usr/bin/xdg-dbus-proxy";

// How long start-up waits for the check at most; it takes about 5 ms.
constexpr unsigned check_timeout_ms = 2000;

std::string first_line(std::string_view text) {
  constexpr std::string_view blank = " \t\r\n";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const std::size_t from = line.find_first_not_of(blank);
    if (from != std::string_view::npos) {
      line = line.substr(from, line.find_last_not_of(blank) - from + 1);
      return std::string(line.substr(0, 300));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

// The engine binds the X server's socket only for a local display, ":N".
bool reachable_x11_display(std::string_view display) {
  return display.size() >= 2 && display[0] == ':' && display[1] >= '0' && display[1] <= '9';
}

std::string off(std::string_view why) {
  return "taverix: the web process sandbox is off: " + std::string(why);
}

}  // namespace

SandboxChoice choose_sandbox(const SandboxFacts& facts) {
  if (facts.flatpak) return {};
  if (!facts.dbus_proxy)
    return {false, off(std::string(dbus_proxy_path) + " cannot be run (package xdg-dbus-proxy)")};
  if (facts.x11_display && !reachable_x11_display(*facts.x11_display))
    return {false, off("the X display \"" + *facts.x11_display +
                       "\" is not a local one (:N), which the confined web process could reach")};
  if (!facts.run) return {false, off("bubblewrap was not checked")};
  const BwrapRun& run = *facts.run;
  switch (run.end) {
    case BwrapRun::End::not_started:
      return {false, off("bubblewrap cannot be run: " + first_line(run.output))};
    case BwrapRun::End::timed_out:
      return {false, off("bubblewrap did not finish setting up its namespaces within 2 s")};
    case BwrapRun::End::exited:
      break;
  }
  if (run.status == 0) return {};
  std::string message = first_line(run.output);
  if (message.empty()) message = "bwrap ended with status " + std::to_string(run.status);
  return {false, off("bubblewrap cannot set up its namespaces here: " + message)};
}

SandboxCheck SandboxCheck::start() {
  SandboxCheck check;
  check.flatpak_ = g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS);
  if (check.flatpak_) return check;

  // Sandboxed, the engine hands its web processes the accessibility bus
  // through its proxy even where the app has none to give them, and each
  // web process then warns that it cannot connect. Where the toolkit's
  // accessibility bridge is turned off, the web processes' is too (the
  // engine reads this once, at its first web process).
  const char* no_bridge = g_getenv("NO_AT_BRIDGE");
  if (no_bridge != nullptr && no_bridge[0] != '\0' && std::string_view(no_bridge) != "0")
    g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", FALSE);

  // The namespaces the engine asks bwrap for a web process (a user
  // namespace too, which bwrap makes by itself where it is not privileged),
  // a fresh /proc and /dev in them, and `true` run there.
  const char* argv[] = {bwrap_path,
                        "--unshare-pid",
                        "--unshare-net",
                        "--unshare-ipc",
                        "--unshare-uts",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "--proc",
                        "/proc",
                        "--dev",
                        "/dev",
                        "--",
                        "true",
                        nullptr};
  GErrorPtr error;
  check.bwrap_ =
      adopt(g_subprocess_newv(argv,
                              static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                            G_SUBPROCESS_FLAGS_STDERR_PIPE),
                              error_out(error)));
  if (!check.bwrap_)
    check.not_started_ =
        BwrapRun{BwrapRun::End::not_started, 0, error ? error->message : "no reason given"};
  return check;
}

namespace {

struct Waiting {
  bool done = false;
  std::string output;
  GErrorPtr error;
};

void on_communicated(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto& waiting = *static_cast<Waiting*>(data);
  char* out = nullptr;
  char* err = nullptr;
  g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, &err,
                                       error_out(waiting.error));
  const GChars stdout_text(out);
  const GChars stderr_text(err);
  if (stderr_text) waiting.output = stderr_text.get();
  waiting.done = true;
}

// Waits for bwrap on a main context of its own, so that nothing else of the
// app runs meanwhile; past the time-out it is killed.
BwrapRun wait_for(GSubprocess* bwrap) {
  using MainContext = std::unique_ptr<GMainContext, FreeWith<g_main_context_unref>>;
  using Source = std::unique_ptr<GSource, FreeWith<g_source_unref>>;
  const MainContext context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  const Ref<GCancellable> cancellable = adopt(g_cancellable_new());
  Waiting waiting;
  g_subprocess_communicate_utf8_async(bwrap, nullptr, cancellable.get(), on_communicated, &waiting);
  const Source timeout(g_timeout_source_new(check_timeout_ms));
  g_source_set_callback(
      timeout.get(),
      [](gpointer data) noexcept -> gboolean {
        g_cancellable_cancel(G_CANCELLABLE(data));
        return G_SOURCE_REMOVE;
      },
      cancellable.get(), nullptr);
  g_source_attach(timeout.get(), context.get());
  while (!waiting.done) g_main_context_iteration(context.get(), TRUE);
  g_source_destroy(timeout.get());
  g_main_context_pop_thread_default(context.get());

  if (g_cancellable_is_cancelled(cancellable.get())) {
    g_subprocess_force_exit(bwrap);
    return {BwrapRun::End::timed_out, 0, {}};
  }
  if (waiting.error) return {BwrapRun::End::not_started, 0, waiting.error->message};
  const int status = g_subprocess_get_if_exited(bwrap) ? g_subprocess_get_exit_status(bwrap)
                                                       : 128 + g_subprocess_get_term_sig(bwrap);
  return {BwrapRun::End::exited, status, std::move(waiting.output)};
}

}  // namespace

SandboxChoice SandboxCheck::finish() {
  SandboxFacts facts;
  facts.flatpak = flatpak_;
  if (!flatpak_) {
    facts.dbus_proxy = g_file_test(dbus_proxy_path, G_FILE_TEST_IS_EXECUTABLE);
    facts.run = bwrap_ ? wait_for(bwrap_.get()) : not_started_;
    bwrap_.reset();
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    const char* name = g_getenv("DISPLAY");
    facts.x11_display = name != nullptr ? name : "";
  }
  return choose_sandbox(facts);
}

void apply_sandbox(WebKitWebContext* context, const SandboxChoice& choice, bool session_bus) {
  if (!choice.confined) {
    std::fprintf(stderr, "%s\n", choice.notice.c_str());
    std::fflush(stderr);
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  // The engine puts its bus proxy between the web processes and whatever
  // bus DBUS_SESSION_BUS_ADDRESS names, reachable or not; where the app
  // found no bus there (a stale address, a bus that has gone), the proxy
  // and the web process's toolkit would each warn of it on stderr at every
  // start. Such an address is dropped before the first web process: the
  // web processes then have no session bus, as the app has none, and the
  // engine starts no proxy for it. The app's own later attempts look where
  // GLib looks without an address.
  if (!session_bus && g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");

  // The paths the engine does not bind by itself and a feature needs.
  //
  // The web process draws through the Wayland compositor; the engine binds
  // its socket as $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, which misses a
  // WAYLAND_DISPLAY given as an absolute path (libwayland takes one as it
  // is): that socket is bound at its own path. Read-only: connecting to a
  // socket needs no write access to its file system.
  GdkDisplay* display = gdk_display_get_default();
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display) && wayland != nullptr &&
      g_path_is_absolute(wayland))
    webkit_web_context_add_path_to_sandbox(context, wayland, TRUE);
}

}  // namespace taverix::shell
