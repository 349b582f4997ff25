#include "notification/options.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace taverix::notification {
namespace {

using nlohmann::json;

enum class Kind { text, boolean, int32, object, list, text_list };

// The fields a page may put in the options. Only title and body change what
// is shown; the rest are checked so that a page learns about a mistake, and
// otherwise have no effect here (a notification never plays a sound, never
// shows a picture and is never grouped or kept on screen by the app).
constexpr std::array<std::pair<std::string_view, Kind>, 19> fields{{
    {"title", Kind::text},
    {"body", Kind::text},
    {"id", Kind::int32},
    {"channelId", Kind::text},
    {"group", Kind::text},
    {"tag", Kind::text},
    {"sound", Kind::text},
    {"icon", Kind::text},
    {"largeIcon", Kind::text},
    {"iconColor", Kind::text},
    {"actionTypeId", Kind::text},
    {"silent", Kind::boolean},
    {"groupSummary", Kind::boolean},
    {"ongoing", Kind::boolean},
    {"autoCancel", Kind::boolean},
    {"number", Kind::int32},
    {"inboxLines", Kind::text_list},
    {"attachments", Kind::list},
    {"extra", Kind::object},
}};

std::string_view expected_text(Kind kind) {
  switch (kind) {
    case Kind::text:
      return "a string";
    case Kind::boolean:
      return "a boolean";
    case Kind::int32:
      return "a 32-bit integer";
    case Kind::object:
      return "an object";
    case Kind::list:
      return "an array";
    case Kind::text_list:
      return "an array of strings";
  }
  return "a value";
}

// "a number (1.5)", "a string", ...: what the page sent instead. The notify
// command's refusals name the value ("got a number (1.5)") where the other
// commands' name its JSON type ("got number", shell/arg_types.hpp), and say
// "a value is required" for missing options where the others say "missing
// required key": pages and the web team's reference (docs/commands.md) have
// these texts, so they stay the notify command's own. The arguments are
// still read and refused through the shell's reader (shell::Args).
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "a boolean (true)" : "a boolean (false)";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number (" + value.dump() + ")";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

bool is_int32(const json& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n >= std::numeric_limits<std::int32_t>::min() &&
           n <= std::numeric_limits<std::int32_t>::max();
  }
  return false;
}

bool matches(Kind kind, const json& value) {
  switch (kind) {
    case Kind::text:
      return value.is_string();
    case Kind::boolean:
      return value.is_boolean();
    case Kind::int32:
      return is_int32(value);
    case Kind::object:
      return value.is_object();
    case Kind::list:
      return value.is_array();
    case Kind::text_list:
      if (!value.is_array()) return false;
      for (const auto& item : value)
        if (!item.is_string()) return false;
      return true;
  }
  return false;
}

// The string at `key`, or nullopt when it is missing or null (already checked).
std::optional<std::string> text_field(const json& options, std::string_view key) {
  const auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<Message, shell::CommandError> read_notify_args(const shell::Args& args,
                                                             std::string_view default_title) {
  const json* found = args.find("options");
  if (found == nullptr) return std::unexpected(args.invalid("options", "a value is required"));
  const json& options = *found;
  if (!options.is_object())
    return std::unexpected(args.invalid("options", "expected an object, got " + describe(options)));

  for (const auto& [key, kind] : fields) {
    const auto field = options.find(key);
    if (field == options.end() || field->is_null() || matches(kind, *field)) continue;
    std::string detail = "field `";
    detail += key;
    detail += "`: expected ";
    detail += expected_text(kind);
    detail += ", got ";
    detail += describe(*field);
    return std::unexpected(args.invalid("options", detail));
  }

  return Message{text_field(options, "title").value_or(std::string(default_title)),
                 text_field(options, "body").value_or(std::string())};
}

}  // namespace taverix::notification
