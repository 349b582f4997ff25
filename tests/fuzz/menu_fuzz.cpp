// Menu descriptions (JSON, as pages send them to plugin:menu|new, append,
// ...) and accelerator texts. Besides not crashing:
//  - a refused description leaves the resource table as it was;
//  - an accepted one added exactly its new entries, all the document's,
//    and no list of items holds the menu it is put into;
//  - an accepted accelerator reads the same with its modifiers written in
//    the canonical order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

#include "shell/menus/describe.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace taverix::shell;

void check_accelerator(std::string_view text) {
  const auto parsed = parse_accelerator(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return;
  }
  FUZZ_CHECK(!parsed->key.empty());
  const std::string_view key = text.ends_with("++")           ? std::string_view("+")
                               : text.rfind('+') == text.npos ? text
                                                              : text.substr(text.rfind('+') + 1);
  std::string canonical;
  if (parsed->control) canonical += "Ctrl+";
  if (parsed->shift) canonical += "Shift+";
  if (parsed->alt) canonical += "Alt+";
  if (parsed->super) canonical += "Super+";
  canonical += key;
  const auto again = parse_accelerator(canonical);
  FUZZ_CHECK(again && *again == *parsed);
}

// Entries reachable from `entry`, itself included.
void collect(const std::shared_ptr<MenuEntry>& entry, std::set<const MenuEntry*>& out, int depth) {
  FUZZ_CHECK(depth <= max_menu_depth + 1);
  if (!out.insert(entry.get()).second) return;
  for (const auto& item : entry->items) collect(item, out, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view rest = taverix::fuzz::text(data + 1, size - 1);
  if (mode % 4 == 0) {
    check_accelerator(rest);
    return 0;
  }
  const auto description = nlohmann::json::parse(rest, nullptr, false);
  if (description.is_discarded()) return 0;

  // A document that already holds an image (rid 1), an item (rid 2) and a
  // submenu holding it (rid 3), for descriptions that refer to them.
  ResourceTable table;
  FUZZ_CHECK(table.add("main", std::make_shared<Image>(1, 1, std::vector<std::uint8_t>(4))) == 1);
  auto existing =
      describe_entry(nlohmann::json{{"text", "Kept"}}, table, "main", MenuEntry::Type::item, false);
  FUZZ_CHECK(existing && (*existing)->rid == 2);
  auto submenu = describe_entry(nlohmann::json{{"kind", "submenu"}, {"items", {{{"rid", 2}}}}},
                                table, "main", MenuEntry::Type::submenu, false);
  FUZZ_CHECK(submenu && (*submenu)->rid == 3);
  const std::size_t before = table.size();
  std::set<const MenuEntry*> old;
  collect(*submenu, old, 0);

  if (mode % 4 == 3) {
    // Items to put into the submenu.
    auto items = describe_items(description, table, "main", **submenu);
    if (!items) {
      FUZZ_CHECK(table.size() == before);
      return 0;
    }
    std::set<const MenuEntry*> reached;
    for (const auto& item : *items) {
      FUZZ_CHECK(!contains(*item, **submenu));
      collect(item, reached, 1);
    }
    std::size_t added = 0;
    for (const MenuEntry* entry : reached) {
      if (old.contains(entry)) continue;
      ++added;
      FUZZ_CHECK(table.find<MenuEntry>(entry->rid, "main").get() == entry);
    }
    FUZZ_CHECK(table.size() == before + added);
    return 0;
  }

  // As plugin:menu|new calls it (a menu by default), or as an item that may
  // or may not be a whole menu.
  const bool menu = mode % 4 == 1;
  const bool may_be_menu = menu || (mode & 0x80) != 0;
  auto entry = describe_entry(description, table, "main",
                              menu ? MenuEntry::Type::menu : MenuEntry::Type::item, may_be_menu);
  if (!entry) {
    FUZZ_CHECK(table.size() == before);
    FUZZ_CHECK(!entry.error().reason.empty());
    return 0;
  }
  if (!may_be_menu) FUZZ_CHECK((*entry)->type != MenuEntry::Type::menu);
  std::set<const MenuEntry*> reached;
  collect(*entry, reached, 0);
  std::size_t added = 0;
  for (const MenuEntry* e : reached) {
    if (old.contains(e)) continue;
    ++added;
    FUZZ_CHECK(table.find<MenuEntry>(e->rid, "main").get() == e);
    if (e->accelerator) FUZZ_CHECK(!e->accelerator->key.empty());
  }
  FUZZ_CHECK(table.size() == before + added);
  return 0;
}
