// plugin:resources|close -- closes an image, menu, menu item or tray icon of
// the calling document.

#include "shell/menus/display.hpp"
#include "shell/modules/tables.hpp"
#include "shell/resources/table.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<ResourcesModule>;

CommandResult close(Call& call) {
  TAVERIX_TRY(rid, call.args.required<std::int64_t>("rid"));
  const auto resource = call.state.resources.find<Resource>(rid, call.invocation.webview_label);
  if (!resource || !call.state.resources.close(rid, call.invocation.webview_label))
    return std::unexpected(CommandError{ResourceTable::invalid(rid)});
  // A closed item leaves every menu it was in; a closed menu leaves the
  // menubar, whose default comes back.
  if (const auto* entry = dynamic_cast<const MenuEntry*>(resource.get())) {
    detach_everywhere(call.state.resources, *entry);
    call.state.menus.changed();
  }
  return nullptr;
}

constexpr CommandOf<ResourcesModule> commands[] = {
    {"close", close},
};

}  // namespace

extern const ModuleTable<ResourcesModule> resources_module{"resources", commands};

}  // namespace taverix::shell
