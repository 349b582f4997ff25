// Another room's private header.
#include "shell/windows/fit.hpp"
