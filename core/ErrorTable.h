#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace selbrin {

// The program's numbered errors. Codes 0 to 4 have a table entry and can be silenced.
inline constexpr int32_t ERR_LEVELMETER_PEAK = 0;
inline constexpr int32_t ERR_DDRAW_INIT = 1;
inline constexpr int32_t ERR_SCREEN_MODE = 2;
inline constexpr int32_t ERR_MIXER_INIT = 3;
inline constexpr int32_t ERR_MOVIE_TOO_LARGE = 4;

// The two lines of a report: a heading (shown bold) and an explanation. UTF-8.
struct ErrorTexts {
    std::string line1;
    std::string line2;
    friend bool operator==(const ErrorTexts&, const ErrorTexts&) = default;
};

// True for the codes that have a table entry (0 to 4).
bool IsKnownError(int32_t code);

// The table entry of a known code, or nothing for any other code.
std::optional<ErrorTexts> KnownErrorTexts(int32_t code);

// The texts a report shows: the table entry, or for any other code the unexpected-error
// texts with the code written as a signed decimal number.
ErrorTexts ErrorTextsFor(int32_t code);

// True when ErrorFlag silences the code. Bits of codes without an entry have no effect.
bool IsSuppressed(uint32_t errorFlag, int32_t code);

// ErrorFlag with the code's bit set; unchanged for a code without an entry.
uint32_t WithSuppressed(uint32_t errorFlag, int32_t code);

}  // namespace selbrin
