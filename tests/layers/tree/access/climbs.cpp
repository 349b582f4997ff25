// Below the shell: includes nothing of it.
#include "shell/context.hpp"
