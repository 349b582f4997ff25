/*
 * Turns accelerator text into a checked Accelerator and writes it out again for GTK and for
 * dbusmenu, and holds the small helpers that menu entries need. parse_accelerator() splits at the
 * plus signs, takes the last part as the key and the rest as modifiers, and key_name() turns the
 * key into GTK's name for it. The writers trust those fields and check nothing again.
 */
#include "shell/menus/model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace taverix::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys, lower-case name -> GTK key name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> named_keys{{
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"space", "space"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"insert", "Insert"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"+", "plus"},
    {"-", "minus"},
    {"=", "equal"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {"`", "grave"},
    {"equal", "equal"},
}};

// Tries a single letter or digit, then a function key, then the table, ignoring case. Nullopt
// means the key is unknown.
std::optional<std::string> key_name(std::string_view token) {
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) return lower(token);
  const std::string name = lower(token);
  // Function keys F1 to F24: "f5" gives "F5", while "f25", "f0" and "f05" are refused. A lone "f"
  // was taken as a letter above. No name in the table has this shape, so returning early hides
  // none.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && name[1] != '0') return "F" + std::to_string(number);
    return std::nullopt;
  }
  for (const auto& [text, gtk] : named_keys)
    if (text == name) return std::string(gtk);
  return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto fail = [&](std::string why) {
    return std::unexpected("invalid accelerator `" + std::string(text) + "`: " + why);
  };
  if (text.empty()) return fail("it is empty");
  // The tokens are views into `text` and are valid only while it is.
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    // "Ctrl++": the key is the plus sign itself.
    if (plus == text.size() - 1 && plus > 0 && text[plus - 1] == '+' && plus == start) {
      tokens.push_back(text.substr(plus));
      break;
    }
    // May be empty, as in "Ctrl++N", whose parts are "Ctrl", "" and "N"; the modifier loop refuses
    // that.
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }

  Accelerator accelerator;
  // Every token but the last is a modifier. `i + 1 < size` avoids the unsigned wrap of `size - 1`.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string name = lower(tokens[i]);
    bool* flag = nullptr;
    if (name == "ctrl" || name == "control" || name == "cmd" || name == "command" ||
        name == "cmdorctrl" || name == "commandorcontrol" || name == "cmdorcontrol" ||
        name == "commandorctrl")
      flag = &accelerator.control;
    else if (name == "shift")
      flag = &accelerator.shift;
    else if (name == "alt" || name == "option")
      flag = &accelerator.alt;
    else if (name == "super" || name == "meta")
      flag = &accelerator.super;
    else if (name.empty())
      return fail("an empty part between `+` signs");
    else
      return fail("unknown modifier `" + std::string(tokens[i]) + "`");
    // Synonyms share a flag, so "Ctrl+Cmd+N" is refused as a repeat just as "Ctrl+Ctrl+N" is.
    if (*flag) return fail("modifier `" + std::string(tokens[i]) + "` given twice");
    *flag = true;
  }
  const std::string_view key = tokens.back();
  // "Ctrl+" ends up here: its last token is empty.
  if (key.empty()) return fail("no key after the modifiers");
  auto name = key_name(key);
  if (!name) return fail("unknown key `" + std::string(key) + "`");
  accelerator.key = std::move(*name);
  return accelerator;
}

// The modifier order is fixed, so "Shift+Ctrl+N" and "Ctrl+Shift+N" both give "<Control><Shift>n".
std::string Accelerator::gtk() const {
  std::string out;
  if (control) out += "<Control>";
  if (shift) out += "<Shift>";
  if (alt) out += "<Alt>";
  if (super) out += "<Super>";
  return out + key;
}

// Uses the same order as gtk(), with the key last.
std::vector<std::string> Accelerator::dbusmenu() const {
  std::vector<std::string> out;
  if (control) out.emplace_back("Control");
  if (shift) out.emplace_back("Shift");
  if (alt) out.emplace_back("Alt");
  if (super) out.emplace_back("Super");
  out.push_back(key);
  return out;
}

std::string_view MenuEntry::type_name() const {
  switch (type) {
    case Type::menu:
      return "menu";
    case Type::check:
      return "check";
    case Type::submenu:
      return "submenu";
    case Type::separator:
      return "separator";
    case Type::item:
      break;
  }
  return "item";
}

// Compares by address, so another entry with the same id stays. Submenus are covered too, being
// MenuEntry resources. The lists may hold owning pointers to `entry`, so the caller must keep it
// alive during the walk.
void detach_everywhere(const ResourceTable& table, const MenuEntry& entry) {
  table.each(entry.owner, [&](std::int64_t, Resource& resource) {
    if (auto* menu = dynamic_cast<MenuEntry*>(&resource))
      std::erase_if(menu->items, [&](const auto& item) { return item.get() == &entry; });
  });
}

// Doubles each underscore, so "save_as" becomes "save__as" and is shown with one.
std::string literal_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace taverix::shell
