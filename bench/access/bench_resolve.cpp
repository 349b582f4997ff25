// The cost of resolving one bridge call against the app's grant tables.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "access/grant.hpp"

namespace {

using namespace taverix::access;

// Built on the first call and shared by the benchmarks that resolve calls. A grant that does not
// compile aborts the program, as there would be nothing to measure.
const AccessTables& tables() {
  static const AccessTables built = [] {
    auto t = build_tables(app_grant("taverix.com"));
    if (!t) {
      std::cerr << t.error() << "\n";
      std::abort();
    }
    return std::move(*t);
  }();
  return built;
}

// The text must parse as a URL, because the result is dereferenced without a check.
CallOrigin origin(const char* text) { return CallOrigin::remote(*Url::parse(text)); }

void run(benchmark::State& state, std::string_view identifier, const CallOrigin& from,
         bool allowed) {
  // Fetching the tables before the loop keeps their construction out of the timing.
  const auto& t = tables();
  // An empty result means refused, so equality with `allowed` is a mismatch: empty (true) with
  // allowed true reports an error instead of timing the wrong path.
  if (resolve(t, identifier, "main", "main", from).empty() == allowed) {
    state.SkipWithError("unexpected access decision");
    return;
  }
  for (auto _ : state) {
    auto matched = resolve(t, identifier, "main", "main", from);
    benchmark::DoNotOptimize(matched);
  }
}

void BM_AllowedServiceOrigin(benchmark::State& state) {
  run(state, "plugin:notification|notify", origin("https://taverix.com"), true);
}
void BM_AllowedSubdomain(benchmark::State& state) {
  run(state, "plugin:notification|notify", origin("https://eu.taverix.com"), true);
}
void BM_AllowedLocalContent(benchmark::State& state) {
  run(state, "plugin:notification|notify", CallOrigin::local_content(), true);
}
// The host ends in "taverix.com" but has no dot before it, so it is not a subdomain and must be
// refused.
void BM_RefusedLookAlikeOrigin(benchmark::State& state) {
  run(state, "plugin:notification|notify", origin("https://evil-taverix.com"), false);
}
// The origin is one allowed above; only the misspelt command makes the call fail.
void BM_RefusedUnknownCommand(benchmark::State& state) {
  run(state, "plugin:notification|notfy", origin("https://taverix.com"), false);
}
// For scale: what the bridge does before resolving, once per call.
void BM_ParseOriginHeader(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse("https://eu.taverix.com");
    benchmark::DoNotOptimize(url);
  }
}

BENCHMARK(BM_AllowedServiceOrigin);
BENCHMARK(BM_AllowedSubdomain);
BENCHMARK(BM_AllowedLocalContent);
BENCHMARK(BM_RefusedLookAlikeOrigin);
BENCHMARK(BM_RefusedUnknownCommand);
BENCHMARK(BM_ParseOriginHeader);

}  // namespace

BENCHMARK_MAIN();
