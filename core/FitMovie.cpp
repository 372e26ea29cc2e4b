#include "core/FitMovie.h"

#include <algorithm>

#include "core/ErrorTable.h"
#include "core/Int32Arithmetic.h"

namespace selbrin {

void FitMovie(int32_t W, int32_t H, PlayerSettings& settings, Reports& reports) {
    // 64 bits: INT32_MIN / -1 does not fit in 32.
    int64_t scale = 1;
    if (W != 0 && H != 0) {
        scale = std::min(int64_t{settings.WinSizeX} / W, int64_t{settings.WinSizeY} / H);
    }
    if (scale == 0) {
        reports.ShowError(ERR_MOVIE_TOO_LARGE);
        scale = 1;
    }
    settings.MovieSizeX = SaturateToInt32(int64_t{W} * scale);
    settings.MovieSizeY = SaturateToInt32(int64_t{H} * scale);
    // The difference of two 32-bit values halved always fits in 32 bits again.
    settings.MovieShowX = static_cast<int32_t>((int64_t{settings.WinSizeX} - int64_t{settings.MovieSizeX}) / 2);
    settings.MovieShowY = static_cast<int32_t>((int64_t{settings.WinSizeY} - int64_t{settings.MovieSizeY}) / 2);
}

}  // namespace selbrin
