#include "shell/downloads/notifier.hpp"

#include <map>
#include <utility>

#include "shell/gobject.hpp"

namespace taverix::shell::downloads {
namespace {

constexpr const char* notifications_name = "org.freedesktop.Notifications";
constexpr const char* notifications_path = "/org/freedesktop/Notifications";
constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";
constexpr int file_manager_timeout_ms = 5000;

// Opens the folder the file is in with the desktop's default application.
void open_folder(const std::string& file) {
  const GChars folder(g_path_get_dirname(file.c_str()));
  const GChars uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (uri) g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
}

struct ShowCall {
  std::string file;
};

void on_shown(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  const std::unique_ptr<ShowCall> call(static_cast<ShowCall*>(data));
  const auto [reply, error] =
      finish<GVariantPtr>(g_dbus_connection_call_finish, G_DBUS_CONNECTION(source), result);
  if (!reply) open_folder(call->file);
}

// Shows `file` selected in the file manager, or opens its folder when no
// file manager answers.
void show_in_file_manager(GDBusConnection* bus, const std::string& file) {
  const GChars uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  if (!uri) return;
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.get());
  g_dbus_connection_call(bus, file_manager_name, file_manager_path, file_manager_name, "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         file_manager_timeout_ms, nullptr, &on_shown,
                         std::make_unique<ShowCall>(ShowCall{file}).release());
}

}  // namespace

struct Notifier::Shared {
  Ref<GDBusConnection> bus;
  std::string app_name;
  std::string desktop_entry;
  guint subscription = 0;
  std::map<guint32, std::string> clickable;  // notification id -> the file it shows
};

namespace {

using WeakShared = std::weak_ptr<Notifier::Shared>;

void on_server_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                      GVariant* parameters, gpointer data) noexcept {
  const auto shared = static_cast<WeakShared*>(data)->lock();
  if (!shared) return;
  const std::string_view name(signal);
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto it = shared->clickable.find(id);
    if (it != shared->clickable.end() && std::string_view(action) == "default")
      show_in_file_manager(shared->bus.get(), it->second);
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    shared->clickable.erase(id);
  }
}

void free_weak(gpointer data) noexcept { delete static_cast<WeakShared*>(data); }

struct NotifyCall {
  WeakShared owner;
  std::string file;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  const std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  const auto [reply, error] =
      finish<GVariantPtr>(g_dbus_connection_call_finish, G_DBUS_CONNECTION(source), result);
  const auto shared = call->owner.lock();
  if (!reply || !shared || call->file.empty()) return;
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  shared->clickable[id] = call->file;
}

}  // namespace

Notifier::Notifier(GDBusConnection* bus, std::string app_name, std::string desktop_entry)
    : shared_(std::make_shared<Shared>()) {
  shared_->bus = retain(bus);
  shared_->app_name = std::move(app_name);
  shared_->desktop_entry = std::move(desktop_entry);
  if (bus == nullptr) return;
  shared_->subscription = g_dbus_connection_signal_subscribe(
      bus, notifications_name, notifications_name, nullptr, notifications_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_server_signal, new WeakShared(shared_), &free_weak);
}

Notifier::~Notifier() {
  if (shared_->subscription != 0)
    g_dbus_connection_signal_unsubscribe(shared_->bus.get(), shared_->subscription);
}

void Notifier::show(const std::string& summary, const std::string& file) {
  if (!shared_->bus) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (!file.empty()) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Show in Folder");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(shared_->desktop_entry.c_str()));
  g_variant_builder_add(
      &hints, "{sv}", "category",
      g_variant_new_string(file.empty() ? "transfer.error" : "transfer.complete"));
  // The summary is a file name: valid UTF-8 already, and plain text for every
  // server (the body, where servers read markup, stays empty).
  g_dbus_connection_call(
      shared_->bus.get(), notifications_name, notifications_path, notifications_name, "Notify",
      g_variant_new("(susssasa{sv}i)", shared_->app_name.c_str(), 0u,
                    shared_->desktop_entry.c_str(), summary.c_str(), "", &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_notified,
      std::make_unique<NotifyCall>(NotifyCall{shared_, file}).release());
}

}  // namespace taverix::shell::downloads
