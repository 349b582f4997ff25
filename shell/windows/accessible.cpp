// What assistive technologies are told of the application and its windows.
//
// Two objects come from the toolkit and the engine with less than a screen
// reader needs, and neither offers a setter for it: the application object
// (the toolkit's list of toplevels) names itself by the program name, and
// the web view's object (the engine's, which embeds the page's tree from the
// web process) has no name and reports no states, so a focus on it reads as
// an unnamed, invisible filler. Each of their classes has one instance per
// object we mean, and its reading functions are replaced once here by ones
// that give what the widget shows.

#include "shell/windows/accessible.hpp"

#include <string>

namespace taverix::shell {
namespace {

const char* application_name(AtkObject*) noexcept {
  const char* name = g_get_application_name();
  return name != nullptr ? name : g_get_prgname();
}

// The web view an engine accessible stands for.
GQuark view_quark() {
  static const GQuark quark = g_quark_from_static_string("taverix-page-view");
  return quark;
}

AtkStateSet* (*engine_states)(AtkObject*) = nullptr;

// The engine's states, plus those of the widget.
AtkStateSet* page_view_states(AtkObject* accessible) noexcept {
  AtkStateSet* states = engine_states != nullptr ? engine_states(accessible) : atk_state_set_new();
  auto* view = static_cast<GtkWidget*>(g_object_get_qdata(G_OBJECT(accessible), view_quark()));
  if (view == nullptr) return states;
  if (gtk_widget_is_sensitive(view)) {
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  }
  if (gtk_widget_get_visible(view)) atk_state_set_add_state(states, ATK_STATE_VISIBLE);
  if (gtk_widget_get_mapped(view)) atk_state_set_add_state(states, ATK_STATE_SHOWING);
  if (gtk_widget_get_can_focus(view)) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
  if (gtk_widget_has_focus(view)) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  return states;
}

// The page's title, or the window's while the page has none.
void name_after_title(WebKitWebView* view) noexcept {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  const char* title = webkit_web_view_get_title(view);
  if (title == nullptr || *title == '\0') {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    title = GTK_IS_WINDOW(window) ? gtk_window_get_title(GTK_WINDOW(window)) : nullptr;
  }
  atk_object_set_name(accessible, title != nullptr ? title : "");
}

}  // namespace

void name_application_accessible() noexcept {
  AtkObject* root = atk_get_root();
  if (root == nullptr) return;
  ATK_OBJECT_GET_CLASS(root)->get_name = application_name;
}

void describe_page_view(WebKitWebView* view) noexcept {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  if (accessible == nullptr) return;
  g_object_set_qdata(G_OBJECT(accessible), view_quark(), view);  // the view owns its accessible
  AtkObjectClass* klass = ATK_OBJECT_GET_CLASS(accessible);
  if (klass->ref_state_set != page_view_states) {
    engine_states = klass->ref_state_set;
    klass->ref_state_set = page_view_states;
  }
  name_after_title(view);
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*) noexcept { name_after_title(v); }),
                   nullptr);
}

void describe_announced(GtkWidget* widget, AtkRole role, std::string_view name,
                        std::string_view description) noexcept {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible == nullptr) return;
  atk_object_set_role(accessible, role);
  atk_object_set_name(accessible, std::string(name).c_str());
  atk_object_set_description(accessible, std::string(description).c_str());
}

}  // namespace taverix::shell
