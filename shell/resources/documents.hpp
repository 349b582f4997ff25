#pragma once
// The resources a document made end with it. GTK layer only.

namespace taverix::shell {

class Menus;
class ResourceTable;
struct WindowState;

// When a document `window` shows ends, what it made in `resources` goes;
// `menus` refresh when it made any (its menus may be showing: a menubar, a
// popup, a tray icon's menu).
void end_resources_with_document(WindowState& window, ResourceTable& resources, Menus& menus);

}  // namespace taverix::shell
