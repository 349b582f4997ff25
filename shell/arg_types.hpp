#pragma once
// The argument types a command may ask for (text, booleans, integers,
// numbers, lists of text and any JSON value) and what a value of the wrong
// type is told: "expected a string, got number", "integer out of range". The
// one vocabulary of the "invalid args" refusals, used by the argument reader
// (shell/modules/args.hpp) and by the readers of structured arguments (menu
// descriptions). Toolkit-free.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taverix::shell {

// ArgType<T>::check(value): nullopt when `value` is a T, else why not;
// ArgType<T>::get(value): the T.
template <typename T>
struct ArgType;

// "expected <what>, got <the JSON type of value>":
// "expected a string, got number".
inline std::string expected_got(std::string_view what, const nlohmann::json& value) {
  std::string text = "expected ";
  text += what;
  text += ", got ";
  text += value.type_name();
  return text;
}

template <>
struct ArgType<std::string> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (v.is_string()) return std::nullopt;
    return expected_got("a string", v);
  }
  static std::string get(const nlohmann::json& v) { return v.get<std::string>(); }
};

template <>
struct ArgType<bool> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (v.is_boolean()) return std::nullopt;
    return expected_got("a boolean", v);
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
    return expected_got("an integer", v);
  }
  static std::int64_t get(const nlohmann::json& v) { return v.get<std::int64_t>(); }
};

template <>
struct ArgType<double> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (v.is_number()) return std::nullopt;
    return expected_got("a number", v);
  }
  static double get(const nlohmann::json& v) { return v.get<double>(); }
};

template <>
struct ArgType<std::vector<std::string>> {
  static std::optional<std::string> check(const nlohmann::json& v) {
    if (!v.is_array()) return expected_got("an array of strings", v);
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
