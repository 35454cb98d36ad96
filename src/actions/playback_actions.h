// Conversions of the playback actions' parameter words.
#pragma once

#include <cstdint>

#include "actions/parameter_fetch.h"  // FloatFromWord

namespace lumenfall {

// Whole degrees to radians: degrees x 3.1415926535 / 180.0 in double precision (the
// product first), then rounded to single precision. Neither clamped nor wrapped.
float DegreesToRadians(std::int32_t degrees);

}  // namespace lumenfall
