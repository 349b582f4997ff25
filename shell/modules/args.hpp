#pragma once
// Reading a command's arguments: one place that turns a missing key or a value
// of the wrong type into the "invalid args" refusal. Toolkit-free.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/expected.hpp"
#include "shell/plugin.hpp"
#include "shell/resources/table.hpp"

namespace taverix::shell {

// The argument types a command may ask for: text, booleans, integers,
// numbers, lists of text and any JSON value.
template <typename T>
struct ArgType;

class Args {
 public:
  explicit Args(const Invocation& call) : call_(call) {}

  // The value under `key`; a missing key or a null value is refused.
  template <typename T>
  std::expected<T, CommandError> required(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null())
      return std::unexpected(invalid(key, "missing required key"));
    return read<T>(key, *value);
  }

  // As required(), but only an absent key is missing: a null value is one
  // of the wrong type ("expected a string, got null"). For the app module's
  // listener commands, whose refusals say so.
  template <typename T>
  std::expected<T, CommandError> given(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::unexpected(invalid(key, "missing required key"));
    return read<T>(key, *value);
  }

  // The value under `key`, or nullopt when it is absent or null.
  template <typename T>
  std::expected<std::optional<T>, CommandError> optional(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>();
    TAVERIX_TRY(read_value, read<T>(key, *value));
    return std::optional<T>(std::move(read_value));
  }

  // The resource of type R whose id is under `key`, among those of the
  // calling document; "resource id <rid> is invalid" when it holds none of
  // that type.
  template <typename R>
  std::expected<std::shared_ptr<R>, CommandError> resource(std::string_view key,
                                                           const ResourceTable& table) const {
    TAVERIX_TRY(rid, required<std::int64_t>(key));
    return found<R>(rid, table);
  }

  // As resource(), but an absent or null `key` gives nullptr.
  template <typename R>
  std::expected<std::shared_ptr<R>, CommandError> optional_resource(
      std::string_view key, const ResourceTable& table) const {
    TAVERIX_TRY(rid, optional<std::int64_t>(key));
    if (!rid) return nullptr;
    return found<R>(*rid, table);
  }

  // "invalid args `<key>` for command `<command>`: <reason>"
  CommandError invalid(std::string_view key, std::string_view reason) const {
    return CommandError::invalid_args(call_.command, key, reason);
  }

  const Invocation& call() const { return call_; }

  // The raw value under `key`, or nullptr when it is absent: for a command
  // that checks a structured argument itself.
  const nlohmann::json* find(std::string_view key) const {
    const auto it = call_.args.find(key);
    return it == call_.args.end() ? nullptr : &*it;
  }

 private:
  template <typename R>
  std::expected<std::shared_ptr<R>, CommandError> found(std::int64_t rid,
                                                        const ResourceTable& table) const {
    auto resource = table.find<R>(rid, call_.webview_label);
    if (!resource) return std::unexpected(CommandError{ResourceTable::invalid(rid)});
    return resource;
  }

  template <typename T>
  std::expected<T, CommandError> read(std::string_view key, const nlohmann::json& value) const {
    if (auto wrong = ArgType<T>::check(value)) return std::unexpected(invalid(key, *wrong));
    return ArgType<T>::get(value);
  }

  const Invocation& call_;
};

namespace detail {
inline std::string expected_got(std::string_view what, const nlohmann::json& value) {
  std::string text = "expected ";
  text += what;
  text += ", got ";
  text += value.type_name();
  return text;
}
}  // namespace detail

template <>
struct ArgType<std::string> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (v.is_string()) return std::nullopt;
    return detail::expected_got("a string", v);
  }
  static std::string get(const nlohmann::json& v) { return v.get<std::string>(); }
};

template <>
struct ArgType<bool> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (v.is_boolean()) return std::nullopt;
    return detail::expected_got("a boolean", v);
  }
  static bool get(const nlohmann::json& v) { return v.get<bool>(); }
};

template <>
struct ArgType<std::int64_t> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (v.is_number_integer() && (!v.is_number_unsigned() ||
                                  v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)))
      return std::nullopt;
    if (v.is_number_integer()) return std::string("integer out of range");
    return detail::expected_got("an integer", v);
  }
  static std::int64_t get(const nlohmann::json& v) { return v.get<std::int64_t>(); }
};

template <>
struct ArgType<double> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (v.is_number()) return std::nullopt;
    return detail::expected_got("a number", v);
  }
  static double get(const nlohmann::json& v) { return v.get<double>(); }
};

template <>
struct ArgType<std::vector<std::string>> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (!v.is_array()) return detail::expected_got("an array of strings", v);
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!v[i].is_string())
        return "expected an array of strings, got " + std::string(v[i].type_name()) + " at index " +
               std::to_string(i);
    return std::nullopt;
  }
  static std::vector<std::string> get(const nlohmann::json& v) {
    return v.get<std::vector<std::string>>();
  }
};

// Any JSON value, null included (for payloads).
template <>
struct ArgType<nlohmann::json> {
  static std::optional<std::string> check(const nlohmann::json&) { return std::nullopt; }
  static nlohmann::json get(const nlohmann::json& v) { return v; }
};

}  // namespace taverix::shell
