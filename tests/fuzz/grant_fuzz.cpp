// Origin classification and access resolution over the app's real grant
// (108 commands, three origins each). For any identifier, labels and Origin
// header:
//  - an allowed call comes from one of the grant's three kinds of origin
//    (the app's own content, "https://taverix.com" or an HTTPS subdomain of
//    it, on the default port), in the window "main", for a command the
//    table holds, and every entry handed on matches the origin's kind;
//  - the page's path, query and fragment never change the outcome;
//  - a refused module command is refused with the grant's own message.
// Label globs are fuzzed on their own too.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "access/grant.hpp"
#include "shell/bridge/dispatch.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace taverix::access;

constexpr std::string_view domain = "taverix.com";

const AccessTables& tables() {
  static const AccessTables built = [] {
    auto t = build_tables(app_grant(domain));
    FUZZ_CHECK(t.has_value());
    return std::move(*t);
  }();
  return built;
}

const taverix::shell::Dispatcher& dispatcher() {
  static const taverix::shell::Dispatcher d(tables(), {"taverix", "taverix-ipc"});
  return d;
}

bool service_origin(const Url& url) {
  if (url.protocol != "https" || !url.port.empty()) return false;
  const std::string& host = url.hostname;
  const std::string suffix = "." + std::string(domain);
  // The subdomain pattern's '*' matches the empty text too, as the URL
  // Pattern standard has it: ".taverix.com" (an empty label) is its host.
  return host == domain || host.ends_with(suffix);
}

std::string pick_identifier(FuzzedDataProvider& provider) {
  const auto& granted = tables().granted;
  switch (provider.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return granted[provider.ConsumeIntegralInRange<std::size_t>(0, granted.size() - 1)].first;
    case 1: {  // a granted identifier with one byte changed
      std::string id =
          granted[provider.ConsumeIntegralInRange<std::size_t>(0, granted.size() - 1)].first;
      id[provider.ConsumeIntegralInRange<std::size_t>(0, id.size() - 1)] =
          provider.ConsumeIntegral<char>();
      return id;
    }
    default:
      return provider.ConsumeRandomLengthString(64);
  }
}

void fuzz_globs(FuzzedDataProvider& provider) {
  const std::string pattern = provider.ConsumeRandomLengthString(64);
  const std::string text = provider.ConsumeRandomLengthString(256);
  const bool matched = glob_match(pattern, text);
  FUZZ_CHECK(glob_match("*", text));
  if (std::ranges::none_of(pattern,
                           [](char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }))
    FUZZ_CHECK(matched == (pattern == text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  if (provider.ConsumeIntegralInRange(0, 7) == 0) {
    fuzz_globs(provider);
    return 0;
  }
  const std::string identifier = pick_identifier(provider);
  const std::string window =
      provider.ConsumeBool() ? "main" : provider.ConsumeRandomLengthString(16);
  const std::string webview =
      provider.ConsumeBool() ? "main" : provider.ConsumeRandomLengthString(16);
  const std::string header = provider.ConsumeRemainingBytesAsString();

  const CallOrigin origin = dispatcher().classify_origin(header);
  const MatchedEntries allowed = resolve(tables(), identifier, window, webview, origin);
  if (!allowed.empty()) {
    FUZZ_CHECK(origin.local || service_origin(origin.url));
    FUZZ_CHECK(window == "main");
    FUZZ_CHECK(std::ranges::binary_search(
        tables().granted, identifier, {},
        [](const auto& row) -> const std::string& { return row.first; }));
    for (const GrantEntry* entry : allowed) FUZZ_CHECK(entry->remote.has_value() != origin.local);
    FUZZ_CHECK(allowed.size() == 1);  // one entry per kind of origin
  }

  if (!origin.local) {
    // Another page on the same origin: the outcome stays.
    Url elsewhere = origin.url;
    elsewhere.pathname = elsewhere.has_opaque_path ? "x" : "/elsewhere/page";
    elsewhere.search = "q=1";
    elsewhere.has_query = true;
    elsewhere.hash = "top";
    elsewhere.has_fragment = true;
    const MatchedEntries moved =
        resolve(tables(), identifier, window, webview, CallOrigin::remote(std::move(elsewhere)));
    FUZZ_CHECK(moved.size() == allowed.size());
  }

  if (governs(identifier, origin)) {
    const std::string method = "POST";
    auto call = dispatcher().authorize(method, &header, identifier, window, webview);
    if (identifier.empty()) {
      FUZZ_CHECK(!call && call.error().status == 400);
    } else if (allowed.empty()) {
      FUZZ_CHECK(!call && call.error().status == 403 &&
                 call.error().body == not_allowed_message(identifier));
    } else {
      FUZZ_CHECK(call && call->grants.size() == allowed.size());
    }
  }
  return 0;
}
