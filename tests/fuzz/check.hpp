#pragma once
// What the fuzz targets share: a property check that stops the run with a
// crash libFuzzer records (and keeps the input of), and text from bytes.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace taverix::fuzz {

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  std::abort();
}

inline std::string_view text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace taverix::fuzz

// Aborts (a finding) when `condition` is false.
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::taverix::fuzz::property_failed(#condition, __FILE__, __LINE__))
