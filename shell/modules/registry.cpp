// The shell's table modules, in one list.

#include "shell/modules/module.hpp"

namespace taverix::shell {

// A const at namespace scope has internal linkage by default, so a module's own definition is
// marked extern too, as these declarations need.
extern const ModuleTable event_module;
extern const ModuleTable image_module;
extern const ModuleTable menu_module;
extern const ModuleTable path_module;
extern const ModuleTable resources_module;
extern const ModuleTable tray_module;
extern const ModuleTable webview_module;
extern const ModuleTable window_module;

// The span only points at the array, so the array is static and outlives the call.
std::span<const ModuleTable* const> table_modules() {
  static const ModuleTable* const modules[] = {&event_module,   &image_module,     &menu_module,
                                               &path_module,    &resources_module, &tray_module,
                                               &webview_module, &window_module};
  return modules;
}

}  // namespace taverix::shell
