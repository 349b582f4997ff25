// Runs the web-platform-tests URL Pattern data against UrlPattern.
//
// A case runs when its pattern compiles here or fails as the standard says
// it must, and its inputs need nothing the URL parser leaves out. Skipped:
//  - patterns that use a feature this implementation refuses (named groups,
//    regexp groups, modifiers, "{...}" groups): the compiler reports them as
//    `unsupported`, never as invalid;
//  - inputs or patterns with hosts that need IDNA (non-ASCII or "xn--"
//    labels), which the URL parser reports as `unsupported`;
//  - argument shapes that only JavaScript's overload resolution rejects (a
//    dictionary together with a separate base URL, options before the base
//    URL): this C++ interface cannot express them.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "access/url_pattern.hpp"

namespace {

using json = nlohmann::json;
using taverix::access::component_name;
using taverix::access::PatternError;
using taverix::access::url_components;
using taverix::access::UrlPattern;
using taverix::access::UrlPatternInit;
using taverix::access::UrlPatternOptions;
using taverix::access::UrlPatternResult;

// A few strings hold lone UTF-16 surrogates ("\ud83d \udeb2"). A browser
// turns each into U+FFFD when it converts the argument to a USVString; the
// JSON parser refuses them, so they are replaced in the text first.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    unsigned value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::tolower(c) - 'a' + 10);
    }
    return value >= low && value <= high;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);  // an escape that cannot start a surrogate
      i += 2;
    } else if (surrogate_at(i, 0xD800, 0xDBFF)) {
      if (surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
    } else if (surrogate_at(i, 0xDC00, 0xDFFF)) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::optional<UrlPatternInit> to_init(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) return std::nullopt;
    if (key == "baseURL") {
      init.base_url = value.get<std::string>();
      continue;
    }
    bool known = false;
    for (const auto c : url_components) {
      if (key == component_name(c)) {
        init[c] = value.get<std::string>();
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  return init;
}

struct Verdict {
  enum { pass, fail, skip } outcome;
  std::string why;
};

Verdict skip(std::string why) { return {Verdict::skip, std::move(why)}; }
Verdict fail(std::string why) { return {Verdict::fail, std::move(why)}; }

std::expected<UrlPattern, PatternError> build_pattern(const json& args, std::string& skip_reason) {
  if (args.empty()) return UrlPattern::create(UrlPatternInit{});
  UrlPatternOptions options;
  auto read_options = [&](const json& o) {
    for (const auto& [key, value] : o.items()) {
      if (key != "ignoreCase" || !value.is_boolean()) return false;
      options.ignore_case = value.get<bool>();
    }
    return true;
  };
  if (args[0].is_string()) {
    std::optional<std::string> base;
    if (args.size() >= 2 && args[1].is_string()) base = args[1].get<std::string>();
    const std::size_t options_at = base ? 2 : 1;
    if (args.size() > options_at + 1 ||
        (args.size() == options_at + 1 &&
         !(args[options_at].is_object() && read_options(args[options_at])))) {
      skip_reason = "argument shape";
      return std::unexpected(PatternError{});
    }
    return UrlPattern::create(args[0].get<std::string>(),
                              base ? std::optional<std::string_view>(*base) : std::nullopt,
                              options);
  }
  const auto init = args[0].is_object() ? to_init(args[0]) : std::nullopt;
  if (!init || args.size() > 2 ||
      (args.size() == 2 && !(args[1].is_object() && read_options(args[1])))) {
    skip_reason = "argument shape";
    return std::unexpected(PatternError{});
  }
  return UrlPattern::create(*init, options);
}

std::string describe(const UrlPatternResult& r) {
  json out;
  for (std::size_t i = 0; i < 8; ++i) {
    json groups = json::object();
    for (const auto& [name, value] : r.components[i].groups) groups[name] = value;
    out[std::string(component_name(url_components[i]))] = {{"input", r.components[i].input},
                                                           {"groups", groups}};
  }
  return out.dump();
}

Verdict run_case(const json& entry) {
  std::string skip_reason;
  auto pattern = build_pattern(entry.at("pattern"), skip_reason);
  if (!skip_reason.empty()) return skip(skip_reason);
  const json expected_obj = entry.value("expected_obj", json());

  if (expected_obj == "error") {
    if (pattern) return fail("compiled, but the pattern must be refused");
    if (pattern.error().kind == PatternError::Kind::unsupported)
      return skip("unsupported: " + pattern.error().message);
    return {Verdict::pass, {}};
  }
  if (!pattern) {
    if (pattern.error().kind == PatternError::Kind::unsupported)
      return skip("unsupported: " + pattern.error().message);
    return fail("refused: " + pattern.error().message);
  }
  if (expected_obj.is_object()) {
    for (const auto c : url_components) {
      const std::string name(component_name(c));
      if (expected_obj.contains(name) &&
          pattern->component(c) != expected_obj[name].get<std::string>())
        return fail("the " + name + " pattern is \"" + pattern->component(c) + "\", not " +
                    expected_obj[name].dump());
    }
  }
  if (!entry.contains("expected_match")) return {Verdict::pass, {}};

  const json inputs = entry.value("inputs", json::array());
  std::expected<std::optional<UrlPatternResult>, PatternError> result;
  if (inputs.empty()) {
    result = pattern->exec(UrlPatternInit{});
  } else if (inputs[0].is_string()) {
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    result = pattern->exec(inputs[0].get<std::string>(),
                           base ? std::optional<std::string_view>(*base) : std::nullopt);
  } else {
    const auto init = to_init(inputs[0]);
    if (!init || inputs.size() > 1) return skip("argument shape");
    result = pattern->exec(*init);
  }
  if (!result) return skip("unsupported input: " + result.error().message);

  const json& expected = entry["expected_match"];
  if (expected.is_null()) {
    if (*result) return fail("matched " + describe(**result) + ", expected no match");
    return {Verdict::pass, {}};
  }
  if (!*result) return fail("no match, expected " + expected.dump());
  const json empty_components = entry.value("exactly_empty_components", json::array());
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string name(component_name(url_components[i]));
    json want;
    if (expected.contains(name)) {
      want = expected[name];
    } else {
      // Components the data leaves out are wildcards that saw an empty text,
      // or patterns that are exactly empty.
      want = {{"input", ""}, {"groups", json::object()}};
      if (std::find(empty_components.begin(), empty_components.end(), name) ==
          empty_components.end())
        want["groups"]["0"] = "";
    }
    const auto& got = (**result).components[i];
    std::map<std::string, json> got_groups, want_groups;
    for (const auto& [group, value] : got.groups) got_groups[group] = value;
    for (const auto& [group, value] : want["groups"].items()) want_groups[group] = value;
    if (got.input != want["input"].get<std::string>() || got_groups != want_groups)
      return fail("the " + name + " result is " + describe(**result) + ", expected " +
                  expected.dump());
  }
  return {Verdict::pass, {}};
}

TEST(UrlPatternConformance, WebPlatformTestsData) {
  std::ifstream file(TAVERIX_URLPATTERN_TEST_DATA);
  ASSERT_TRUE(file) << "no URL Pattern conformance data at " << TAVERIX_URLPATTERN_TEST_DATA;
  std::stringstream text;
  text << file.rdbuf();
  const json cases = json::parse(replace_lone_surrogates(text.str()));
  ASSERT_TRUE(cases.is_array());

  int ran = 0, passed = 0, skipped = 0;
  std::map<std::string, int> skip_reasons;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Verdict verdict = run_case(cases[i]);
    switch (verdict.outcome) {
      case Verdict::pass:
        ++ran;
        ++passed;
        break;
      case Verdict::fail:
        ++ran;
        ADD_FAILURE() << "case " << i << " " << cases[i].dump() << "\n  " << verdict.why;
        break;
      case Verdict::skip:
        ++skipped;
        const auto colon = verdict.why.rfind(": ");
        ++skip_reasons[colon == std::string::npos ? verdict.why : verdict.why.substr(colon + 2)];
        break;
    }
  }
  RecordProperty("cases", static_cast<int>(cases.size()));
  RecordProperty("ran", ran);
  RecordProperty("passed", passed);
  RecordProperty("skipped", skipped);
  std::cout << "[ conformance ] " << cases.size() << " cases: " << ran << " ran, " << passed
            << " passed, " << skipped << " skipped\n";
  for (const auto& [reason, count] : skip_reasons)
    std::cout << "[ conformance ]   skipped " << count << ": " << reason << "\n";
  EXPECT_GT(ran, 0);
}

}  // namespace
