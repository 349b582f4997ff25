// The argument reader: what each kind of value accepts, and the refusal text
// for a missing key or a wrong type.

#include "shell/modules/args.hpp"

#include <gtest/gtest.h>

namespace taverix::shell {
namespace {

struct Case {
  const char* name;
  const char* args;  // JSON
  // Each reader's outcome on key "k": the value as JSON, or the error text.
  const char* string;
  const char* integer;
  const char* number;
  const char* boolean;
  const char* strings;
};

constexpr const char* missing = "invalid args `k` for command `cmd`: missing required key";

const Case cases[] = {
    {"missing key", R"({})", missing, missing, missing, missing, missing},
    {"null counts as missing", R"({"k": null})", missing, missing, missing, missing, missing},
    {"other keys are ignored", R"({"K": 1, "kk": 2})", missing, missing, missing, missing, missing},
    {"string", R"({"k": "x"})", R"("x")",
     "invalid args `k` for command `cmd`: expected an integer, got string",
     "invalid args `k` for command `cmd`: expected a number, got string",
     "invalid args `k` for command `cmd`: expected a boolean, got string",
     "invalid args `k` for command `cmd`: expected an array of strings, got string"},
    {"integer", R"({"k": -7})", "invalid args `k` for command `cmd`: expected a string, got number",
     "-7", "-7.0", "invalid args `k` for command `cmd`: expected a boolean, got number",
     "invalid args `k` for command `cmd`: expected an array of strings, got number"},
    {"fraction", R"({"k": 1.5})",
     "invalid args `k` for command `cmd`: expected a string, got number",
     "invalid args `k` for command `cmd`: expected an integer, got number", "1.5",
     "invalid args `k` for command `cmd`: expected a boolean, got number",
     "invalid args `k` for command `cmd`: expected an array of strings, got number"},
    // Larger than any int64: refused, not wrapped around.
    {"integer out of range", R"({"k": 18446744073709551615})",
     "invalid args `k` for command `cmd`: expected a string, got number",
     "invalid args `k` for command `cmd`: integer out of range", "1.8446744073709552e+19",
     "invalid args `k` for command `cmd`: expected a boolean, got number",
     "invalid args `k` for command `cmd`: expected an array of strings, got number"},
    {"boolean", R"({"k": false})",
     "invalid args `k` for command `cmd`: expected a string, got boolean",
     "invalid args `k` for command `cmd`: expected an integer, got boolean",
     "invalid args `k` for command `cmd`: expected a number, got boolean", "false",
     "invalid args `k` for command `cmd`: expected an array of strings, got boolean"},
    {"list of strings", R"({"k": ["a", ""]})",
     "invalid args `k` for command `cmd`: expected a string, got array",
     "invalid args `k` for command `cmd`: expected an integer, got array",
     "invalid args `k` for command `cmd`: expected a number, got array",
     "invalid args `k` for command `cmd`: expected a boolean, got array", R"(["a",""])"},
    {"list with a number", R"({"k": ["a", 2]})",
     "invalid args `k` for command `cmd`: expected a string, got array",
     "invalid args `k` for command `cmd`: expected an integer, got array",
     "invalid args `k` for command `cmd`: expected a number, got array",
     "invalid args `k` for command `cmd`: expected a boolean, got array",
     "invalid args `k` for command `cmd`: expected an array of strings, got number at index 1"},
    {"object", R"({"k": {"a": 1}})",
     "invalid args `k` for command `cmd`: expected a string, got object",
     "invalid args `k` for command `cmd`: expected an integer, got object",
     "invalid args `k` for command `cmd`: expected a number, got object",
     "invalid args `k` for command `cmd`: expected a boolean, got object",
     "invalid args `k` for command `cmd`: expected an array of strings, got object"},
};

template <typename T>
std::string outcome(const Args& args) {
  auto value = args.required<T>("k");
  if (!value) return value.error().message;
  return nlohmann::json(*value).dump();
}

TEST(Args, RequiredValuesByType) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto json = nlohmann::json::parse(c.args);
    const Invocation call{"cmd", json, "main", "main", {}};
    const Args args(call);
    EXPECT_EQ(outcome<std::string>(args), c.string);
    EXPECT_EQ(outcome<std::int64_t>(args), c.integer);
    EXPECT_EQ(outcome<double>(args), c.number);
    EXPECT_EQ(outcome<bool>(args), c.boolean);
    EXPECT_EQ(outcome<std::vector<std::string>>(args), c.strings);
  }
}

TEST(Args, OptionalValues) {
  const auto json =
      nlohmann::json::parse(R"({"label": "side", "none": null, "bad": 3, "any": [1]})");
  const Invocation call{"title", json, "main", "main", {}};
  const Args args(call);
  EXPECT_EQ(args.optional<std::string>("label").value(), "side");
  EXPECT_EQ(args.optional<std::string>("absent").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("none").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("bad").error().message,
            "invalid args `bad` for command `title`: expected a string, got number");
  // Any JSON value, for payloads.
  EXPECT_EQ(args.optional<nlohmann::json>("any").value(), nlohmann::json::array({1}));
}

}  // namespace
}  // namespace taverix::shell
