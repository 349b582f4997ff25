#include "shell/plugin.hpp"

namespace taverix::shell {

CommandError CommandError::not_found(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not found";
  return {std::move(text)};
}

CommandError CommandError::invalid_args(std::string_view command, std::string_view key,
                                        std::string_view detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += detail;
  return {std::move(text)};
}

}  // namespace taverix::shell
