#pragma once

#include "shell/application.hpp"

namespace taverix::app {

// Puts the app together and runs it; never returns.
[[noreturn]] void run(shell::SetupStep setup);

}  // namespace taverix::app
