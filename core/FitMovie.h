#pragma once
#include <cstdint>

#include "core/PlayerSettings.h"
#include "core/Reports.h"

namespace selbrin {

// Fits a movie of natural size W x H into the output window (WinSizeX x WinSizeY): the largest
// whole-number scale at which it fits, at least 1, centred. Writes MovieShowX/Y and MovieSizeX/Y
// in memory only. A movie wider or taller than the window is reported (error 4) and kept at
// scale 1, centred with its edges cut off. A zero W or H gives scale 1 without dividing.
//
// Signed 32-bit integer arithmetic, quotients truncated toward zero. Intermediate values are
// worked out in 64 bits; a movie size beyond the 32-bit range (possible only with extreme
// stored settings) saturates at the nearest limit.
void FitMovie(int32_t W, int32_t H, PlayerSettings& settings, Reports& reports);

}  // namespace selbrin
