#pragma once
// The resources a document made end with it. GTK layer only.

namespace taverix::shell {

class Menus;
class ResourceTable;
class WindowsRoom;

// When a document of a window built from now on ends, what it made in
// `resources` goes; `menus` refresh when it made any (its menus may be
// showing: a menubar, a popup, a tray icon's menu).
void end_resources_with_documents(WindowsRoom& windows, ResourceTable& resources, Menus& menus);

}  // namespace taverix::shell
