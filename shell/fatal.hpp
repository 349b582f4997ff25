#pragma once
// Fatal start-up failures: one line on standard error naming the thread, the
// source location and the message, then abort.

#include <source_location>
#include <string_view>

namespace taverix::shell {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current()) noexcept;

}  // namespace taverix::shell
