// The dbusmenu relay: calls in, to the menu server; its signals out.

#include "shell/tray/menu_relay.hpp"

#include <memory>

namespace taverix::shell::tray {
namespace {

constexpr const char* menu_interface = "com.canonical.dbusmenu";

// The dbusmenu interface, version 3, as hosts call it.
constexpr const char* menu_xml = R"xml(<node>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/>
    <arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/>
    <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/>
    <arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/>
    <arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/>
    <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/>
    <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/>
    <arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated">
    <arg name="revision" type="u"/>
    <arg name="parent" type="i"/>
  </signal>
  <signal name="ItemActivationRequested">
    <arg name="id" type="i"/>
    <arg name="timestamp" type="u"/>
  </signal>
</interface>
</node>)xml";

using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, FreeWith<g_dbus_node_info_unref>>;
using VariantPtr = GVariantPtr;

GDBusInterfaceInfo* menu_info() {
  // Parsed once; the text is ours, so it always parses.
  static const NodeInfoPtr node(g_dbus_node_info_new_for_xml(menu_xml, nullptr));
  return node ? g_dbus_node_info_lookup_interface(node.get(), menu_interface) : nullptr;
}

// The server's answer (or error) becomes the answer to the host's call.
void answer(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  const auto [reply, error] =
      finish<VariantPtr>(g_dbus_connection_call_finish, G_DBUS_CONNECTION(source), result);
  if (reply) {
    g_dbus_method_invocation_return_value(invocation, reply.get());
    return;
  }
  if (g_dbus_error_is_remote_error(error.get())) {
    const GChars name(g_dbus_error_get_remote_error(error.get()));
    g_dbus_error_strip_remote_error(error.get());
    g_dbus_method_invocation_return_dbus_error(invocation, name.get(), error->message);
    return;
  }
  g_dbus_method_invocation_return_gerror(invocation, error.get());
}

// What the host says of the root menu's showing, in an Event or an
// EventGroup's events ((isvu) each): "opened" and "closed" on id 0.
void tell_shown(const MenuRelay::Target& target, const char* method, GVariant* parameters) {
  if (!target.shown) return;
  const auto one = [&](gint32 id, const char* event) {
    if (id != 0) return;
    if (g_strcmp0(event, "opened") == 0) target.shown(true);
    if (g_strcmp0(event, "closed") == 0) target.shown(false);
  };
  if (g_strcmp0(method, "Event") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(isvu)"))) {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get_child(parameters, 0, "i", &id);
    g_variant_get_child(parameters, 1, "&s", &event);
    one(id, event);
  } else if (g_strcmp0(method, "EventGroup") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a(isvu))"))) {
    const GVariantPtr events(g_variant_get_child_value(parameters, 0));
    const gsize count = g_variant_n_children(events.get());
    for (gsize i = 0; i < count; ++i) {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get_child(events.get(), i, "(i&svu)", &id, &event, nullptr, nullptr);
      one(id, event);
    }
  }
}

// Every call, the properties interface's included (the vtable has no
// property getter, so GDBus hands those to us too).
void relay_call(GDBusConnection*, const char*, const char*, const char* interface,
                const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                gpointer data) noexcept {
  const auto& target = *static_cast<const MenuRelay::Target*>(data);
  if (g_strcmp0(interface, menu_interface) == 0) tell_shown(target, method, parameters);
  g_dbus_connection_call(target.own.get(), target.source_name.c_str(), target.source_path.c_str(),
                         interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, answer, invocation);
}

void relay_signal(GDBusConnection*, const char*, const char*, const char* interface,
                  const char* signal, GVariant* parameters, gpointer data) noexcept {
  const auto& target = *static_cast<const MenuRelay::Target*>(data);
  g_dbus_connection_emit_signal(target.own.get(), nullptr, target.path.c_str(), interface, signal,
                                parameters, nullptr);
}

constexpr GDBusInterfaceVTable relay_vtable{relay_call, nullptr, nullptr, {}};

}  // namespace

MenuRelay::MenuRelay(Ref<GDBusConnection> own, std::string source_name, std::string source_path,
                     std::string path, Shown shown)
    : target_(std::make_unique<Target>(Target{std::move(own), std::move(source_name),
                                              std::move(source_path), std::move(path),
                                              std::move(shown)})) {
  GDBusInterfaceInfo* info = menu_info();
  if (info == nullptr) return;
  GDBusConnection* bus = target_->own.get();
  registration_ = g_dbus_connection_register_object(bus, target_->path.c_str(), info, &relay_vtable,
                                                    target_.get(), nullptr, nullptr);
  subscription_ = g_dbus_connection_signal_subscribe(
      bus, target_->source_name.c_str(), menu_interface, nullptr, target_->source_path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, relay_signal, target_.get(), nullptr);
}

MenuRelay::~MenuRelay() {
  // Neither callback runs once these return: GDBus checks for a removed
  // registration or subscription before it dispatches.
  GDBusConnection* bus = target_->own.get();
  if (registration_ != 0) g_dbus_connection_unregister_object(bus, registration_);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus, subscription_);
}

}  // namespace taverix::shell::tray
