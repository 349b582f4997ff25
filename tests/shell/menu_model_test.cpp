// The menu model without GTK: accelerator texts, menu descriptions, and the
// lifetime of resource ids.

#include <gtest/gtest.h>

#include "shell/menus/describe.hpp"
#include "shell/menus/model.hpp"
#include "shell/resources/table.hpp"

namespace taverix::shell {
namespace {

using nlohmann::json;

TEST(MenuLabel, ShowsThePageTextAsWritten) {
  EXPECT_EQ(literal_label("Save"), "Save");
  EXPECT_EQ(literal_label("_Open my_file__"), "__Open my__file____");
  EXPECT_EQ(literal_label(""), "");
}

TEST(Accelerator, Texts) {
  struct Case {
    const char* text;
    const char* gtk;  // nullptr: refused
  };
  const Case cases[] = {
      {"Ctrl+Shift+N", "<Control><Shift>n"},
      {"CmdOrCtrl+S", "<Control>s"},
      {"CommandOrControl+Alt+Delete", "<Control><Alt>Delete"},
      {"shift+f5", "<Shift>F5"},
      {"F12", "F12"},
      {"F24", "F24"},
      {"Super+Space", "<Super>space"},
      {"Option+Up", "<Alt>Up"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl++", "<Control>plus"},
      {"Ctrl+-", "<Control>minus"},
      {"Ctrl+,", "<Control>comma"},
      {"Ctrl+PageDown", "<Control>Page_Down"},
      {"Meta+Enter", "<Super>Return"},
      {"A", "a"},
      {"7", "7"},
      {"", nullptr},
      {"Ctrl+", nullptr},
      {"+N", nullptr},
      {"Ctrl++N", nullptr},
      {"Ctrl+Ctrl+N", nullptr},
      {"Hyper+N", nullptr},
      {"Ctrl+NoSuchKey", nullptr},
      {"F0", nullptr},
      {"F25", nullptr},
      {"F05", nullptr},
      {"Ctrl+é", nullptr},
      {"Ctrl Shift N", nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    if (c.gtk == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << c.text << " gave " << parsed->gtk();
      if (!parsed) {
        EXPECT_TRUE(
            parsed.error().starts_with("invalid accelerator `" + std::string(c.text) + "`: "))
            << parsed.error();
      }
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
      EXPECT_EQ(parsed->gtk(), c.gtk) << c.text;
    }
  }
  EXPECT_EQ(parse_accelerator("Ctrl+Shift+N")->dbusmenu(),
            (std::vector<std::string>{"Control", "Shift", "n"}));
}

class Describe : public ::testing::Test {
 protected:
  std::expected<std::shared_ptr<MenuEntry>, DescribeError> menu(const char* text) {
    return describe_entry(json::parse(text), table, "main", MenuEntry::Type::menu, true);
  }
  ResourceTable table;
};

TEST_F(Describe, AMenuWithEveryKindOfItem) {
  auto image = std::make_shared<Image>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
  const auto icon = table.add("main", image).value();
  const std::string text = R"({"items": [
      {"id": "new", "text": "New", "accelerator": "Ctrl+N", "icon": )" +
                           std::to_string(icon) + R"(},
      {"kind": "separator"},
      {"kind": "check", "id": "wrap", "text": "Wrap", "checked": true, "enabled": false},
      {"kind": "submenu", "text": "More", "items": [{"text": "Deeper"}]}]})";
  auto built = menu(text.c_str());
  ASSERT_TRUE(built.has_value()) << built.error().reason;
  const MenuEntry& m = **built;
  EXPECT_EQ(m.type, MenuEntry::Type::menu);
  ASSERT_EQ(m.items.size(), 4u);
  EXPECT_EQ(m.items[0]->id, "new");
  EXPECT_EQ(m.items[0]->accelerator->gtk(), "<Control>n");
  EXPECT_EQ(m.items[0]->icon, image);
  EXPECT_EQ(m.items[1]->type_name(), "separator");
  EXPECT_TRUE(m.items[2]->checked);
  EXPECT_FALSE(m.items[2]->enabled);
  EXPECT_EQ(m.items[3]->items.at(0)->text, "Deeper");
  // Ids made up where the page gave none; every entry has its own rid.
  EXPECT_EQ(m.items[3]->id, "item-" + std::to_string(m.items[3]->rid));
  EXPECT_EQ(table.count("main"), 7u);  // the image, the menu and five entries
  for (const auto& item : m.items) EXPECT_EQ(table.find<MenuEntry>(item->rid, "main"), item);
  // Another document cannot use them.
  EXPECT_EQ(table.find<MenuEntry>(m.rid, "other"), nullptr);
}

TEST_F(Describe, RefusedDescriptionsLeaveNothingBehind) {
  const auto item =
      describe_entry(json{{"text", "Kept"}}, table, "main", MenuEntry::Type::item, false).value();
  struct Case {
    std::string text;
    const char* path;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"kind": "window"})", "kind", "unknown kind `window`"},
      {R"({"kind": 3})", "kind", "expected a string, got number"},
      {R"({"text": ["x"]})", "text", "expected a string, got array"},
      {R"({"items": [{"text": "a"}, {"kind": "menu"}]})", "items[1].kind",
       "unknown kind `menu` here: a menu cannot be an item"},
      {R"({"items": [{"text": "a", "accelerator": "Ctrl+?"}]})", "items[0].accelerator",
       "invalid accelerator `Ctrl+?`: unknown key `?`"},
      {R"({"items": [{"icon": 999}]})", "items[0].icon", "resource id 999 is invalid"},
      {R"({"items": [{"rid": 12345}]})", "items[0]", "resource id 12345 is invalid"},
      {R"({"items": [{"kind": "separator", "items": []}]})", "items[0].items",
       "only menus and submenus have items"},
      {R"({"items": "x"})", "items", "expected an array, got string"},
      {R"({"items": [1]})", "items[0]", "expected an object, got number"},
      {R"({"enabled": "yes"})", "enabled", "expected a boolean, got string"},
  };
  const std::size_t before = table.count("main");
  for (const Case& c : cases) {
    auto built = menu(c.text.c_str());
    ASSERT_FALSE(built.has_value()) << c.text;
    EXPECT_EQ(built.error().path, c.path) << c.text;
    EXPECT_EQ(built.error().reason, c.reason) << c.text;
    EXPECT_EQ(table.count("main"), before) << c.text << ": entries left behind";
  }
  // An existing item may be used by rid; a menu may not hold itself.
  auto outer = menu(R"({"kind": "submenu", "items": []})");
  ASSERT_TRUE(outer.has_value());
  auto ok = describe_items(json::array({{{"rid", item->rid}}}), table, "main", **outer);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->at(0), item);
  auto self = describe_items(json::array({{{"rid", (*outer)->rid}}}), table, "main", **outer);
  ASSERT_FALSE(self.has_value());
  EXPECT_EQ(self.error().reason, "a menu cannot hold itself");
  EXPECT_EQ(self.error().detail(), "`items[0]`: a menu cannot hold itself");
}

TEST_F(Describe, NestingIsBounded) {
  std::string deep = R"({"kind": "submenu"})";
  for (int i = 0; i < max_menu_depth + 5; ++i)
    deep = R"({"kind": "submenu", "items": [)" + deep + "]}";
  auto built = menu(deep.c_str());
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().reason, "menus nest at most 32 deep");
  EXPECT_EQ(table.size(), 0u);
}

struct Probe final : Resource {
  explicit Probe(int* closes) : closes(closes) {}
  std::string_view kind() const override { return "probe"; }
  void on_close() noexcept override { ++*closes; }
  int* closes;
};

TEST(ResourceTable, IdsAreNeverReusedAndDocumentsCloseWhatTheyMade) {
  ResourceTable table;
  int closes = 0;
  const auto a = table.add("main", std::make_shared<Probe>(&closes)).value();
  const auto b = table.add("main", std::make_shared<Probe>(&closes)).value();
  const auto c = table.add("side", std::make_shared<Probe>(&closes)).value();
  EXPECT_GT(a, 0);
  EXPECT_FALSE(table.close(a, "side"));  // not that document's
  EXPECT_TRUE(table.close(a, "main"));
  EXPECT_FALSE(table.close(a, "main"));  // already closed
  EXPECT_EQ(table.find<Probe>(a, "main"), nullptr);
  EXPECT_EQ(closes, 1);
  const auto d = table.add("main", std::make_shared<Probe>(&closes)).value();
  EXPECT_GT(d, c);  // not a's again

  table.drop_document("main");
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(table.find<Probe>(b, "main"), nullptr);
  EXPECT_NE(table.find<Probe>(c, "side"), nullptr);
  EXPECT_EQ(ResourceTable::invalid(b), "resource id " + std::to_string(b) + " is invalid");
}

TEST(ResourceTable, ADocumentHoldsAtMostItsLimit) {
  ResourceTable table;
  int closes = 0;
  std::int64_t first = 0;
  for (std::size_t i = 0; i < ResourceTable::per_document_limit; ++i) {
    auto rid = table.add("main", std::make_shared<Probe>(&closes));
    ASSERT_TRUE(rid.has_value());
    if (first == 0) first = *rid;
  }
  auto over = table.add("main", std::make_shared<Probe>(&closes));
  ASSERT_FALSE(over.has_value());
  EXPECT_NE(over.error().find("at most 4096"), std::string::npos) << over.error();
  EXPECT_TRUE(table.add("side", std::make_shared<Probe>(&closes)).has_value());  // its own limit
  table.close(first, "main");
  EXPECT_TRUE(table.add("main", std::make_shared<Probe>(&closes)).has_value());
}

}  // namespace
}  // namespace taverix::shell
