#include "shell/launcher/badge.hpp"

namespace taverix::shell::launcher {

std::expected<Badge, CommandError> read_badge(const nlohmann::json& args) {
  constexpr std::string_view command = "shell:badge";
  const auto it = args.find("count");
  if (it == args.end())
    return std::unexpected(CommandError::invalid_args(command, "count", "missing"));
  if (it->is_null()) return Badge{Badge::Kind::flag, 0};
  if (!it->is_number_integer())
    return std::unexpected(
        CommandError::invalid_args(command, "count", "expected an integer or null"));
  const bool negative = !it->is_number_unsigned() && it->get<std::int64_t>() < 0;
  if (negative || it->get<std::uint64_t>() > max_badge_count)
    return std::unexpected(CommandError::invalid_args(
        command, "count", "must be between 0 and " + std::to_string(max_badge_count)));
  const auto count = it->get<std::uint64_t>();
  if (count == 0) return Badge{};
  return Badge{Badge::Kind::count, count};
}

}  // namespace taverix::shell::launcher
