#include "shell/events/theme.hpp"

#include <gtk/gtk.h>

#include <cctype>

namespace taverix::shell {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme = "color-scheme";
constexpr std::string_view read_one = "ReadOne";
constexpr std::string_view read_older = "Read";

// The portal wraps the value in one variant (ReadOne) or two (the older Read).
std::optional<std::uint32_t> scheme_of(GVariant* value) {
  GVariant* v = value;
  GVariantPtr holder;
  while (v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    holder.reset(g_variant_get_variant(v));
    v = holder.get();
  }
  if (v == nullptr || !g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(v);
}

bool gtk_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  char* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &raw_name, nullptr);
  const GChars name(raw_name);
  if (prefer_dark) return true;
  if (!name) return false;
  std::string text(name.get());
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.ends_with("-dark") || text.ends_with(":dark");
}

}  // namespace

ThemeWatcher::~ThemeWatcher() {
  if (cancel_) g_cancellable_cancel(cancel_.get());
  if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    if (gtk_theme_handler_ != 0) g_signal_handler_disconnect(settings, gtk_theme_handler_);
    if (gtk_dark_handler_ != 0) g_signal_handler_disconnect(settings, gtk_dark_handler_);
  }
}

std::string ThemeWatcher::current() const {
  if (portal_scheme_ == 1u) return "dark";
  if (portal_scheme_ == 2u) return "light";
  return gtk_prefers_dark() ? "dark" : "light";
}

void ThemeWatcher::recheck() {
  std::string now = current();
  if (now == last_) return;
  last_ = std::move(now);
  if (changed_) changed_(last_);
}

void ThemeWatcher::portal_value(GVariant* value) {
  portal_scheme_ = scheme_of(value);
  recheck();
}

void ThemeWatcher::start(std::function<void(std::string_view)> changed) {
  if (cancel_) return;
  changed_ = std::move(changed);
  last_ = current();
  cancel_ = adopt(g_cancellable_new());

  if (GtkSettings* settings = gtk_settings_get_default()) {
    auto on_notify = +[](GObject*, GParamSpec*, gpointer self) noexcept {
      static_cast<ThemeWatcher*>(self)->recheck();
    };
    gtk_theme_handler_ =
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_notify), this);
    gtk_dark_handler_ = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                         G_CALLBACK(on_notify), this);
  }

  // The portal, asynchronously: nothing waits for it. A bus without a portal
  // answers with an error at once, and GTK's settings stay the source.
  g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), &ThemeWatcher::bus_ready, this);
}

// The callbacks of calls made with `cancel_` finish before they look at the
// watcher: a cancelled call means it is gone.

void ThemeWatcher::bus_ready(GObject*, GAsyncResult* result, gpointer data) noexcept {
  auto [bus, error] = finish<Ref<GDBusConnection>>(g_bus_get_finish, result);
  if (!bus) return;  // cancelled, or no session bus
  auto* self = static_cast<ThemeWatcher*>(data);
  self->bus_ = std::move(bus);
  self->subscription_ = g_dbus_connection_signal_subscribe(
      self->bus_.get(), portal_name, settings_interface, "SettingChanged", portal_path, appearance,
      G_DBUS_SIGNAL_FLAGS_NONE, &ThemeWatcher::setting_changed, self, nullptr);
  self->read_scheme(read_one);
}

void ThemeWatcher::setting_changed(GDBusConnection*, const char*, const char*, const char*,
                                   const char*, GVariant* parameters, gpointer data) noexcept {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* raw_value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &raw_value);
  const GVariantPtr value(raw_value);
  if (g_strcmp0(ns, appearance) == 0 && g_strcmp0(key, color_scheme) == 0)
    static_cast<ThemeWatcher*>(data)->portal_value(value.get());
}

void ThemeWatcher::read_scheme(std::string_view method) {
  reading_ = method;
  g_dbus_connection_call(
      bus_.get(), portal_name, portal_path, settings_interface, std::string(method).c_str(),
      g_variant_new("(ss)", appearance, color_scheme), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, cancel_.get(), &ThemeWatcher::scheme_read, this);
}

void ThemeWatcher::scheme_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  const auto [reply, error] =
      finish<GVariantPtr>(g_dbus_connection_call_finish, G_DBUS_CONNECTION(source), result);
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<ThemeWatcher*>(data);
  if (reply) {
    const GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    self->portal_value(value.get());
    return;
  }
  // Portals before version 2 only have Read.
  if (self->reading_ == read_one &&
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
    self->read_scheme(read_older);
}

}  // namespace taverix::shell
