#include "shell/resources/documents.hpp"

#include "shell/menus/display.hpp"
#include "shell/resources/table.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

void end_resources_with_documents(WindowsRoom& windows, ResourceTable& resources, Menus& menus) {
  windows.on_window_built([&resources, &menus](WindowState& window) {
    window.document_end.subscribe([&resources, &menus, label = window.label](const DocumentEnd&) {
      if (resources.count(label) == 0) return;
      resources.drop_document(label);
      menus.changed();
    });
  });
}

}  // namespace taverix::shell
