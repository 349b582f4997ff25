// The composition root sees every room's headers.
#include "shell/windows/fit.hpp"
