// The page bridge's native side with whole requests: method, Origin header,
// command identifier, labels and JSON body, a few calls in a row against the
// real modules that need no window: app, event, image, path, resources and
// notification (its worker replaced by a recorder). One set of the rooms
// these modules work with for the run, reset between inputs (Bench below),
// with the window "main" known by label only (no GTK window: the modules
// used here never touch it).
//
// Besides not crashing: every reply has a known status and a body (JSON when
// the call succeeded); a refused call runs nothing (no notification, no
// resource); an image a call makes holds width x height x 4 bytes within the
// limits.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "notification/service.hpp"
#include "shell/app_folders.hpp"
#include "shell/bridge/background.hpp"
#include "shell/bridge/dispatch.hpp"
#include "shell/context.hpp"
#include "shell/events/delivery.hpp"
#include "shell/events/hub.hpp"
#include "shell/events/window_events.hpp"
#include "shell/menus/display.hpp"
#include "shell/modules/app.hpp"
#include "shell/modules/tables.hpp"
#include "shell/resources/image.hpp"
#include "shell/resources/table.hpp"
#include "shell/windows/window.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace taverix;
using shell::Reply;

const shell::Context& context() {
  static const shell::Context built = [] {
    shell::Context c;
    auto tables = access::build_tables(access::app_grant("taverix.com"));
    FUZZ_CHECK(tables.has_value());
    c.access = std::move(*tables);
    c.identity.product_name = "Taverix";
    c.identity.identifier = "com.taverix.desktop";
    c.package.name = "Taverix";
    c.package.version = shell::Version{0, 1, 0, "", ""};
    return c;
  }();
  return built;
}

constexpr const char* commands[] = {"plugin:app|name",
                                    "plugin:app|version",
                                    "plugin:app|identifier",
                                    "plugin:app|shell_version",
                                    "plugin:app|bundle_type",
                                    "plugin:app|supports_multiple_windows",
                                    "plugin:app|register_listener",
                                    "plugin:app|remove_listener",
                                    "plugin:app|app_hide",
                                    "plugin:event|emit",
                                    "plugin:event|emit_to",
                                    "plugin:event|listen",
                                    "plugin:event|unlisten",
                                    "plugin:image|from_bytes",
                                    "plugin:image|from_path",
                                    "plugin:image|new",
                                    "plugin:image|rgba",
                                    "plugin:image|size",
                                    "plugin:path|basename",
                                    "plugin:path|dirname",
                                    "plugin:path|extname",
                                    "plugin:path|is_absolute",
                                    "plugin:path|join",
                                    "plugin:path|normalize",
                                    "plugin:path|resolve",
                                    "plugin:path|resolve_directory",
                                    "plugin:resources|close",
                                    "plugin:notification|notify",
                                    "plugin:notification|is_permission_granted",
                                    "plugin:notification|request_permission",
                                    "plugin:notification|cancel",
                                    "plugin:window|close",
                                    "plugin:nothing|here",
                                    "plugin:app",
                                    "name",
                                    ""};

constexpr const char* origins[] = {"https://taverix.com",
                                   "https://eu.taverix.com",
                                   "https://a.b.taverix.com:443",
                                   "taverix://localhost",
                                   "taverix-ipc://localhost",
                                   "http://taverix.com",
                                   "https://taverix.com:8443",
                                   "https://eviltaverix.com",
                                   "https://taverix.com.evil.example",
                                   "null"};

std::string pick(FuzzedDataProvider& provider, std::span<const char* const> known) {
  if (provider.ConsumeIntegralInRange(0, 7) == 0) return provider.ConsumeRandomLengthString(48);
  return known[provider.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
}

// The app module afresh for every input (its listeners are state a call
// leaves behind), behind one stable Plugin the dispatcher keeps.
class FreshApp final : public shell::Plugin {
 public:
  explicit FreshApp(const shell::Context& context) : context_(context) { reset(); }
  void reset() { module_.emplace(context_); }
  std::string_view name() const override { return "app"; }
  shell::CommandResult handle(const shell::Invocation& call) override {
    return module_->handle(call);
  }

 private:
  const shell::Context& context_;
  std::optional<shell::AppModule> module_;
};

// The rooms these modules work with and the modules that answer from them,
// built once for the whole run: building them (the context's grant tables, the user's
// folders, the notification service's set-up) took most of each input's
// time. What a call can leave behind is reset between inputs (reset()), so
// each input runs against the same state as if it were the first: the
// resource table and the event hub anew (rids and listener ids from 1), the
// app module anew, the undelivered events of every web view the input named
// dropped, and the record of notifications cleared. The notification service
// keeps nothing per call; the folders and the context are never written.
struct Bench {
  // The user's folders as the application reads them at start-up.
  shell::AppFolders folders{
      context().identity.identifier,
      shell::XdgBases{g_get_user_data_dir(), g_get_user_config_dir(), g_get_user_cache_dir(),
                      g_get_user_state_dir(), std::nullopt}};
  shell::Ref<WebKitWebContext> no_web_context;
  shell::DocumentStartScripts scripts;
  shell::RunEventSink run_events;
  shell::WindowsRoom windows{nullptr, no_web_context, scripts, run_events};
  shell::EventDelivery delivery{windows.all()};
  shell::EventHub events = fresh_hub();
  shell::ResourceTable resources;
  shell::Background background;
  shell::FocusHold focus_hold{windows, events};
  shell::Menus menus{nullptr, context(), windows, resources, events, focus_hold};
  std::vector<std::unique_ptr<shell::Plugin>> modules;
  FreshApp* app = nullptr;
  std::vector<notification::Message> notified;
  std::unique_ptr<shell::Dispatcher> dispatcher;
  std::set<std::string, std::less<>> webviews;  // named by the current input

  shell::EventHub fresh_hub() {
    return shell::EventHub(
        [this](const std::string& webview, std::int64_t handler, const nlohmann::json& event) {
          delivery.queue(webview, handler, event);
        });
  }

  template <typename State>
  void add_table(const shell::ModuleTable<State>& table, State state) {
    modules.push_back(std::make_unique<shell::TableModule<State>>(table, state));
  }

  Bench() {
    windows.all()["main"].label = "main";
    auto fresh_app = std::make_unique<FreshApp>(context());
    app = fresh_app.get();
    modules.push_back(std::move(fresh_app));
    add_table(shell::event_module, shell::EventModule{events, windows});
    add_table(shell::image_module, shell::ImageModule{resources, background, folders});
    add_table(shell::path_module, shell::PathModule{folders});
    add_table(shell::resources_module, shell::ResourcesModule{resources, menus});
    auto service = std::make_unique<notification::Service>(
        [](const std::string&) {},
        [this](std::shared_ptr<const notification::Sender>, notification::Message message) {
          notified.push_back(std::move(message));
        });
    FUZZ_CHECK(service->setup(context()).has_value());
    modules.push_back(std::move(service));
    dispatcher = std::make_unique<shell::Dispatcher>(
        context().access, std::vector<std::string>{"taverix", "taverix-ipc"});
    for (auto& module : modules) dispatcher->add_module(*module);
  }

  void reset() {
    webviews.insert("main");
    for (const auto& webview : webviews) delivery.drop(webview);
    webviews.clear();
    events = fresh_hub();
    resources = shell::ResourceTable();
    app->reset();
    notified.clear();
  }
};

void check_image(const shell::ResourceTable& resources, const Reply& reply) {
  const auto rid = nlohmann::json::parse(reply.body, nullptr, false);
  FUZZ_CHECK(rid.is_number_integer());
  const auto image = resources.find<shell::Image>(rid.get<std::int64_t>(), "main");
  FUZZ_CHECK(image != nullptr);
  FUZZ_CHECK(image->width >= 1 && image->width <= shell::max_image_side);
  FUZZ_CHECK(image->height >= 1 && image->height <= shell::max_image_side);
  FUZZ_CHECK(image->rgba.size() == std::size_t{image->width} * image->height * 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The path and image modules read the desktop's folders: an empty private
  // home, the same for every run.
  static std::string home = [] {
    char pattern[] = "/tmp/taverix-fuzz-home-XXXXXX";
    const char* made = mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr);
    return std::string(made);
  }();
  setenv("HOME", home.c_str(), 1);
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
    unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  static Bench& bench = *new Bench();  // lives as long as the process
  bench.reset();
  const int calls = provider.ConsumeIntegralInRange(1, 6);
  for (int i = 0; i < calls && provider.remaining_bytes() > 0; ++i) {
    const std::string method = provider.ConsumeIntegralInRange(0, 15) == 0
                                   ? provider.ConsumeRandomLengthString(8)
                                   : std::string("POST");
    const bool has_origin = provider.ConsumeIntegralInRange(0, 15) != 0;
    const std::string origin = pick(provider, origins);
    const std::string command = pick(provider, commands);
    const std::string window = provider.ConsumeIntegralInRange(0, 7) == 0
                                   ? provider.ConsumeRandomLengthString(8)
                                   : std::string("main");
    const std::string body = i + 1 == calls ? provider.ConsumeRemainingBytesAsString()
                                            : provider.ConsumeRandomLengthString(4096);

    bench.webviews.insert(window);
    const std::size_t notified = bench.notified.size();
    const std::size_t resources = bench.resources.size();
    const auto call = bench.dispatcher->authorize(method, has_origin ? &origin : nullptr, command,
                                                  window, window);
    Reply reply;
    if (!call) {
      reply = call.error();
    } else {
      reply = *bench.dispatcher->dispatch(*call, body);
    }
    FUZZ_CHECK(reply.status == 200 || reply.status == 400 || reply.status == 403 ||
               reply.status == 404 || reply.status == 405 || reply.status == 413);
    if (!reply.ok()) {
      FUZZ_CHECK(!reply.body.empty());
      FUZZ_CHECK(bench.notified.size() == notified);
      FUZZ_CHECK(bench.resources.size() == resources);
      continue;
    }
    FUZZ_CHECK(!nlohmann::json::parse(reply.body, nullptr, false).is_discarded());
    if (command == "plugin:image|new" || command == "plugin:image|from_bytes" ||
        command == "plugin:image|from_path")
      check_image(bench.resources, reply);
    FUZZ_CHECK(bench.notified.size() ==
               notified + (command == "plugin:notification|notify" ? 1 : 0));
  }
  return 0;
}
