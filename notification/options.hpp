#pragma once
// The notify command's arguments, checked and read. Toolkit-free.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/modules/args.hpp"

namespace taverix::notification {

// What one notification shows: plain text, never markup.
struct Message {
  std::string summary;
  std::string body;

  bool operator==(const Message&) const = default;
};

// Reads the "options" argument of a notify call from its arguments. A missing or null title
// becomes `default_title`; a missing or null body an empty one. Every known
// field is type-checked (null always passes) even when it changes nothing on
// this desktop; a field of the wrong type fails the whole call. Unknown
// fields are ignored.
std::expected<Message, shell::CommandError> read_notify_args(const shell::Args& args,
                                                             std::string_view default_title);

}  // namespace taverix::notification
