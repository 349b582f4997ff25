#pragma once
// What assistive technologies (a screen reader, over the accessibility bus)
// are told of the application and its windows: the application's name, the
// page a web view shows, and the dialogs and bars that need announcing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace taverix::shell {

// The application reads as its name (g_get_application_name), where the
// toolkit would give its program name, the reverse-domain identifier.
// Called once the toolkit is up.
void name_application_accessible() noexcept;

// The web view reads as the page it shows: named by the page's title and
// with the states of a widget (visible, showing, focusable, focused), so the
// focus on the view itself (a window just opened, a menu just closed) is
// announced as that page.
void describe_page_view(WebKitWebView* view) noexcept;

// Something that has to be announced when it appears: `role` (an alert, a
// notification), `name` what it is and `description` what it says.
void describe_announced(GtkWidget* widget, AtkRole role, std::string_view name,
                        std::string_view description = {}) noexcept;

}  // namespace taverix::shell
