// A public header of another room and a private one of its own: both fine.
#include "shell/menus/shortcuts.hpp"
#include "shell/windows/window.hpp"
