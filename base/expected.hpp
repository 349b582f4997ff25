#pragma once
// Passing a failure on: the one way the code returns early with the error of
// a std::expected it got. Standard library only.

#include <expected>
#include <utility>

// Evaluates `expr`, a std::expected. On an error, returns it from the
// enclosing function (whose error type it must convert to); otherwise `name`
// is a reference to the value, valid to the end of the enclosing scope:
//
//   TAVERIX_TRY(rid, call.args.required<std::int64_t>("rid"));
//   use(rid);
#define TAVERIX_TRY(name, ...)                                                      \
  auto name##_or_error = (__VA_ARGS__);                                             \
  if (!name##_or_error) return std::unexpected(std::move(name##_or_error).error()); \
  auto& name = *name##_or_error

// Evaluates `expr`, a std::expected whose value is not needed (or void), and
// returns its error from the enclosing function if it holds one.
#define TAVERIX_CHECK(...)                                        \
  do {                                                            \
    if (auto taverix_checked = (__VA_ARGS__); !taverix_checked)   \
      return std::unexpected(std::move(taverix_checked).error()); \
  } while (false)
