// Not the composition root.
#include "shell/root.hpp"
