#pragma once
// The web-view shell as the app sees it: build an application from plugins,
// a set-up step and the context, run it, and open windows with a web view.
// Toolkit-free: the GTK types stay inside shell/.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/url.hpp"
#include "shell/context.hpp"
#include "shell/plugin.hpp"

namespace taverix::shell {

struct AppStartup;
class WindowsRoom;
class App;

// The shell's core page library, which installs the bridge global on every
// page; the app lists it among its page API scripts.
extern const std::string_view core_page_library;

enum class RunEventKind { ready, window_close_requested, window_destroyed, exit_requested, exit };

struct RunEvent {
  RunEventKind kind;
  std::string window_label;  // for window events
};

using SetupStep = std::function<std::expected<void, std::string>(App&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;

// A handle to the running application; copies refer to the same one.
class App {
 public:
  // Runs the main loop until the last window is gone or the user quits, then
  // ends the process with status 0.
  [[noreturn]] void run(RunEventHandler handler);

  const Context& context() const;

 private:
  friend class AppBuilder;
  friend class WindowBuilder;
  explicit App(std::shared_ptr<AppStartup> startup) : startup_(std::move(startup)) {}
  WindowsRoom& windows() const;
  std::shared_ptr<AppStartup> startup_;
};

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& setup(SetupStep step);

  // Creates the main loop, the default application menu and the web context,
  // registers the core modules after the plugins and runs the plugins'
  // set-up. Opens no window.
  std::expected<App, std::string> build(Context context) &&;

 private:
  std::unique_ptr<AppStartup> startup_;
};

struct Size {
  bool operator==(const Size&) const = default;
  int width = 0;
  int height = 0;
};

// A window holding one web view that loads an external URL.
class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, access::Url url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(int width, int height);
  WindowBuilder& min_inner_size(int width, int height);
  // A script run at the start of every document in the main frame.
  WindowBuilder& initialization_script_for_main_frame(std::string script);

  // Returns the new window's label, or an error text.
  std::expected<std::string, std::string> build();

 private:
  App& app_;
  std::string label_;
  access::Url url_;
  std::string title_;
  Size inner_{800, 600};
  std::optional<Size> min_inner_;
  std::vector<std::string> scripts_;
};

}  // namespace taverix::shell
