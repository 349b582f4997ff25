#pragma once
// TAVERIX_TRY and TAVERIX_CHECK live in base/expected.hpp, below access/, so
// that every layer passes a failure on the same way.
#include "base/expected.hpp"
