#include "shell/instance.hpp"

namespace taverix::shell {
namespace {

struct TaverixApplication {
  GtkApplication parent_instance;
  Handover* handover;  // not owned
};

struct TaverixApplicationClass {
  GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(TaverixApplication, taverix_application, GTK_TYPE_APPLICATION)

Handover* handover_of(GApplication* app) noexcept {
  return G_TYPE_CHECK_INSTANCE_CAST(app, taverix_application_get_type(), TaverixApplication)
      ->handover;
}

// D-Bus carries only valid UTF-8; a token that is not is no token.
std::string token_text(const char* text) {
  return text != nullptr && g_utf8_validate(text, -1, nullptr) ? std::string(text) : std::string();
}

std::string lookup(GVariant* platform_data, const char* key) {
  const char* text = nullptr;
  if (platform_data == nullptr || !g_variant_lookup(platform_data, key, "&s", &text)) return {};
  return token_text(text);
}

// A second launch: GTK already sends DESKTOP_STARTUP_ID as
// "desktop-startup-id"; the Wayland token goes along as "activation-token".
void add_platform_data(GApplication* app, GVariantBuilder* builder) noexcept {
  G_APPLICATION_CLASS(taverix_application_parent_class)->add_platform_data(app, builder);
  const Handover* handover = handover_of(app);
  if (handover != nullptr && !handover->own.activation_token.empty())
    g_variant_builder_add(builder, "{sv}", "activation-token",
                          g_variant_new_string(handover->own.activation_token.c_str()));
}

// The running copy, around an activation another launch (or the desktop, over
// org.freedesktop.Application) sent.
void before_emit(GApplication* app, GVariant* platform_data) noexcept {
  G_APPLICATION_CLASS(taverix_application_parent_class)->before_emit(app, platform_data);
  if (Handover* handover = handover_of(app)) {
    try {
      handover->received = {lookup(platform_data, "desktop-startup-id"),
                            lookup(platform_data, "activation-token")};
    } catch (...) {
      handover->received = {};
    }
  }
}

void after_emit(GApplication* app, GVariant* platform_data) noexcept {
  if (Handover* handover = handover_of(app)) handover->received = {};
  G_APPLICATION_CLASS(taverix_application_parent_class)->after_emit(app, platform_data);
}

void taverix_application_class_init(TaverixApplicationClass* klass) {
  GApplicationClass* app_class = G_APPLICATION_CLASS(klass);
  app_class->add_platform_data = add_platform_data;
  app_class->before_emit = before_emit;
  app_class->after_emit = after_emit;
}

void taverix_application_init(TaverixApplication* app) { app->handover = nullptr; }

}  // namespace

LaunchTokens read_launch_tokens() {
  return {token_text(g_getenv("DESKTOP_STARTUP_ID")), token_text(g_getenv("XDG_ACTIVATION_TOKEN"))};
}

Ref<GtkApplication> new_application(const char* id, Handover& handover) {
  auto* app = static_cast<TaverixApplication*>(g_object_new(taverix_application_get_type(),
                                                            "application-id", id, "flags",
                                                            G_APPLICATION_DEFAULT_FLAGS, nullptr));
  app->handover = &handover;
  return adopt(GTK_APPLICATION(app));
}

}  // namespace taverix::shell
