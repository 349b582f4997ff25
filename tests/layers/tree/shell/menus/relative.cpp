// Around the rule by a relative path.
#include "../windows/fit.hpp"
