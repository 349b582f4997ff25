// The StatusNotifierItem: its bus connection, name, properties, signals and the watcher.

#include "shell/tray/status_item.hpp"

#include <unistd.h>

#include <utility>

namespace taverix::shell::tray {
namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path_on_item = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

constexpr const char* item_xml = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <method name="Activate">
    <arg name="x" type="i" direction="in"/>
    <arg name="y" type="i" direction="in"/>
  </method>
  <method name="SecondaryActivate">
    <arg name="x" type="i" direction="in"/>
    <arg name="y" type="i" direction="in"/>
  </method>
  <method name="ContextMenu">
    <arg name="x" type="i" direction="in"/>
    <arg name="y" type="i" direction="in"/>
  </method>
  <method name="ProvideXdgActivationToken">
    <arg name="token" type="s" direction="in"/>
  </method>
  <method name="Scroll">
    <arg name="delta" type="i" direction="in"/>
    <arg name="orientation" type="s" direction="in"/>
  </method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus">
    <arg name="status" type="s"/>
  </signal>
</interface>
</node>)xml";

using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, FreeWith<g_dbus_node_info_unref>>;

GDBusInterfaceInfo* item_info() {
  static const NodeInfoPtr node(g_dbus_node_info_new_for_xml(item_xml, nullptr));
  return node ? g_dbus_node_info_lookup_interface(node.get(), item_interface) : nullptr;
}

// Text from a page for the bus, which accepts only UTF-8.
std::string valid_utf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  const GChars fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return fixed.get();
}

GVariant* pixmaps(const std::optional<Pixmap>& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (icon)
    g_variant_builder_add(
        &builder, "(ii@ay)", icon->width, icon->height,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon->argb.data(), icon->argb.size(), 1));
  return g_variant_builder_end(&builder);
}

void item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
  const std::string_view name(method);
  auto* item = static_cast<StatusItem*>(data);
  if (name == "ProvideXdgActivationToken") {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    item->provide_activation_token(token);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  const Button button = name == "Activate"            ? Button::left
                        : name == "SecondaryActivate" ? Button::middle
                                                      : Button::right;
  const bool click = name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu";
  gint32 x = 0;
  gint32 y = 0;
  if (click) g_variant_get(parameters, "(ii)", &x, &y);
  // Scroll has no event of its own: answered, nothing else.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (click) item->click(button, x, y);
}

GVariant* item_property(GDBusConnection*, const char*, const char*, const char*,
                        const char* property, GError** error, gpointer data) noexcept {
  GVariant* value = static_cast<const StatusItem*>(data)->property(property);
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s",
                property);
  return value;
}

constexpr GDBusInterfaceVTable item_vtable{item_call, item_property, nullptr, {}};

// The connections an item needs, made off the main thread: the process's
// shared session connection (where the menu server is) and one of its own.
struct Buses {
  Ref<GDBusConnection> shared;
  Ref<GDBusConnection> own;
};

void connect_in_thread(GTask* task, gpointer, gpointer, GCancellable* cancel) noexcept {
  GErrorPtr error;
  auto shared = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, error_out(error)));
  const GChars address(
      shared ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, error_out(error))
             : nullptr);
  auto own = adopt(address ? g_dbus_connection_new_for_address_sync(
                                 address.get(),
                                 static_cast<GDBusConnectionFlags>(
                                     G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                 nullptr, cancel, error_out(error))
                           : nullptr);
  if (!own) {
    g_task_return_error(task, error.release());
    return;
  }
  auto buses = std::make_unique<Buses>(Buses{std::move(shared), std::move(own)});
  // The task owns them until the main thread takes them back.
  g_task_return_pointer(task, buses.release(),
                        [](gpointer buses) noexcept { delete static_cast<Buses*>(buses); });
}

}  // namespace

StatusItem::StatusItem(int number, Look look, std::string menu_path, Clicked clicked,
                       MenuRelay::Shown menu_shown)
    : look_(std::move(look)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                std::to_string(number)),
      menu_path_(std::move(menu_path)),
      clicked_(std::move(clicked)),
      menu_shown_(std::move(menu_shown)),
      cancel_(adopt(g_cancellable_new())) {
  look_.id = valid_utf8(std::move(look_.id));
  look_.title = valid_utf8(std::move(look_.title));
  look_.tooltip = valid_utf8(std::move(look_.tooltip));
  const auto task = adopt(g_task_new(
      nullptr, cancel_.get(),
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        GErrorPtr error;
        const std::unique_ptr<Buses> buses(
            static_cast<Buses*>(g_task_propagate_pointer(G_TASK(result), error_out(error))));
        // Cancelled: the item is gone. No bus: it shows nowhere.
        if (!buses) return;
        static_cast<StatusItem*>(data)->connected(buses->shared.get(), std::move(buses->own));
      },
      this));
  g_task_run_in_thread(task.get(), connect_in_thread);
}

StatusItem::~StatusItem() {
  g_cancellable_cancel(cancel_.get());
  if (!own_) return;
  // None of these callbacks runs once it is removed.
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  relay_.reset();
  if (registration_ != 0) g_dbus_connection_unregister_object(own_.get(), registration_);
  // The connection is the item's own: closing it releases the name with it,
  // without a round trip (the name request's answer, if still on its way,
  // finds the item cancelled).
  g_dbus_connection_close_sync(own_.get(), nullptr, nullptr);
}

void StatusItem::connected(GDBusConnection* shared, Ref<GDBusConnection> own) {
  own_ = std::move(own);
  registration_ = g_dbus_connection_register_object(own_.get(), item_path, item_info(),
                                                    &item_vtable, this, nullptr, nullptr);
  if (const char* server = g_dbus_connection_get_unique_name(shared))
    relay_ = std::make_unique<MenuRelay>(retain(own_.get()), server, menu_path_, menu_path_on_item,
                                         menu_shown_);
  // The name is asked for on the item's own connection and held as long as
  // it lives (the name is the item's alone: nobody else asks for it). GLib's
  // name owning would release it with a blocking call when the item goes,
  // and warn when the connection closed first.
  g_dbus_connection_call(
      own_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), guint32{G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE}),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        auto [reply, error] =
            finish<GVariantPtr>(g_dbus_connection_call_finish, G_DBUS_CONNECTION(source), result);
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        guint32 answer = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &answer);
        // 1: the primary owner. Anything else leaves the icon unshown.
        if (answer != 1) return;
        auto* self = static_cast<StatusItem*>(data);
        self->name_owned_ = true;
        self->register_with_watcher();
      },
      this);
  watch_ = g_bus_watch_name_on_connection(
      own_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) noexcept {
        auto* self = static_cast<StatusItem*>(data);
        self->watcher_present_ = true;
        self->register_with_watcher();
      },
      [](GDBusConnection*, const char*, gpointer data) noexcept {
        static_cast<StatusItem*>(data)->watcher_present_ = false;
      },
      this, nullptr);
}

void StatusItem::register_with_watcher() {
  if (!name_owned_ || !watcher_present_) return;
  // Nothing to do with the answer: a watcher that refuses leaves the icon
  // unshown, as having none does.
  g_dbus_connection_call(own_.get(), watcher_name, watcher_path, watcher_name,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

GVariant* StatusItem::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(look_.id.c_str());
  if (name == "Title") return g_variant_new_string(look_.title.c_str());
  if (name == "Status") return g_variant_new_string(look_.active ? "Active" : "Passive");
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return pixmaps(look_.icon);
  if (name == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), look_.tooltip.c_str(), "");
  if (name == "Menu") return g_variant_new_object_path(look_.has_menu ? menu_path_on_item : "/");
  if (name == "ItemIsMenu")
    return g_variant_new_boolean(look_.has_menu && look_.menu_on_left_click);
  return nullptr;
}

void StatusItem::provide_activation_token(std::string token) {
  activation_token_ = std::move(token);
}

void StatusItem::click(Button button, int x, int y) {
  // A token is for the one click it came before.
  const std::string token = std::exchange(activation_token_, {});
  if (clicked_) clicked_(button, x, y, token);
}

void StatusItem::changed(std::initializer_list<const char*> properties, const char* signal,
                         const char* status) {
  if (registration_ == 0) return;
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
  for (const char* name : properties) g_variant_builder_add(&values, "{sv}", name, property(name));
  g_dbus_connection_emit_signal(
      own_.get(), nullptr, item_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}@as)", item_interface, &values, g_variant_new_strv(nullptr, 0)),
      nullptr);
  if (signal != nullptr)
    g_dbus_connection_emit_signal(own_.get(), nullptr, item_path, item_interface, signal,
                                  status != nullptr ? g_variant_new("(s)", status) : nullptr,
                                  nullptr);
}

void StatusItem::set_title(std::string title) {
  look_.title = valid_utf8(std::move(title));
  changed({"Title"}, "NewTitle");
}

void StatusItem::set_tooltip(std::string tooltip) {
  look_.tooltip = valid_utf8(std::move(tooltip));
  changed({"ToolTip"}, "NewToolTip");
}

void StatusItem::set_icon(std::optional<Pixmap> icon) {
  look_.icon = std::move(icon);
  changed({"IconPixmap"}, "NewIcon");
}

void StatusItem::set_active(bool active) {
  if (look_.active == active) return;
  look_.active = active;
  changed({"Status"}, "NewStatus", active ? "Active" : "Passive");
}

void StatusItem::set_menu(bool has_menu, bool menu_on_left_click) {
  if (look_.has_menu == has_menu && look_.menu_on_left_click == menu_on_left_click) return;
  look_.has_menu = has_menu;
  look_.menu_on_left_click = menu_on_left_click;
  // The protocol has no signal of its own for these.
  changed({"Menu", "ItemIsMenu"}, nullptr);
}

}  // namespace taverix::shell::tray
