/*
 * Turns settings into the options dialog's texts and check boxes, and back again.
 * ShowAgainAfterCut trims the movie size in the texts themselves through ValidateOptions, and
 * AcceptOptions then copies the texts into the settings. AcceptOptions does no cutting of its own,
 * so the check has to run before it. Numbers are read through FieldNumber, which turns unreadable
 * text into a fallback instead of an error. No state is kept between calls.
 */
#include "core/OptionFields.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace selbrin {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Window size minus movie position, computed exactly and saturated to the 32-bit range: a
// wrapped difference would flip its sign and cut a movie that fits, or spare one that does not.
int32_t Limit(std::string_view windowSize, std::string_view movieShow) {
    const int64_t exact = int64_t{FieldNumber(windowSize, 0)} - int64_t{FieldNumber(movieShow, 0)};
    return static_cast<int32_t>(
        std::clamp<int64_t>(exact, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// With a window size of 640 and a movie position of 100 the limit is 540: a size of "640" becomes
// "540 ", while "540" stays as typed.
bool CutToLimit(std::string& movieSize, int32_t limit) {
    if (FieldNumber(movieSize, 0) <= limit) return false;
    movieSize = FieldText(limit);
    return true;
}

}  // namespace

std::string FieldText(int32_t value) {
    std::string text = std::to_string(value);
    // Only pads, never shortens: 64 gets two blanks, and -1200 keeps its five characters.
    if (text.size() < kFieldPositions) text.resize(kFieldPositions, ' ');
    return text;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

int32_t FieldNumber(std::string_view text, int32_t fallback) {
    text = TrimTrailingBlanks(text);
    // For an empty text the search gives npos; the minimum turns that into removing nothing, since
    // remove_prefix must not go past the end.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    const char* const signStart = text.data();
    const bool minus = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    // Refuses a lone sign, an inner blank and a second sign. Without the digit check "+-5" would
    // be read as -5, because from_chars takes the minus left after the plus.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return fallback;
    // from_chars takes a minus sign but no plus sign, and reports a number out of range.
    const char* const first = minus ? signStart : text.data();
    const char* const last = text.data() + text.size();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The minus is parsed together with the digits, so -2147483648 is still read, while 2147483648
    // is out of range and gives the fallback.
    if (error != std::errc{} || end != last) return fallback;
    return value;
}

OptionFieldTexts FieldTextsFrom(const PlayerSettings& s) {
    return {FieldText(s.WinShowX),   FieldText(s.WinShowY),   FieldText(s.WinSizeX),   FieldText(s.WinSizeY),
            FieldText(s.MovieShowX), FieldText(s.MovieShowY), FieldText(s.MovieSizeX), FieldText(s.MovieSizeY)};
}

OptionChecks ChecksFrom(const PlayerSettings& s) {
    return {s.MovieAuto, s.KeyWait, s.AfterKey, s.DirectDrawUse, s.Play32};
}

bool ValidateOptions(OptionFieldTexts& f) {
    const int32_t limitX = Limit(f.WinSizeX, f.MovShowX);
    const int32_t limitY = Limit(f.WinSizeY, f.MovShowY);
    // Both cuts run before the results are combined; calling them inside the || would skip the
    // height whenever the width was cut.
    const bool cutX = CutToLimit(f.MovSizeX, limitX);
    const bool cutY = CutToLimit(f.MovSizeY, limitY);
    return cutX || cutY;
}

bool ShowAgainAfterCut(OptionFieldTexts& fields, const OptionChecks& checks) {
    const bool corrected = ValidateOptions(fields);  // cut whatever the placement
    return corrected && !checks.AutoFlag;
}

void AcceptOptions(const OptionFieldTexts& f, const OptionChecks& c, PlayerSettings& s) {
    s.WinShowX = FieldNumber(f.WinShowX, 0);
    s.WinShowY = FieldNumber(f.WinShowY, 0);
    s.WinSizeX = FieldNumber(f.WinSizeX, 640);
    s.WinSizeY = FieldNumber(f.WinSizeY, 480);
    s.MovieShowX = FieldNumber(f.MovShowX, 0);
    s.MovieShowY = FieldNumber(f.MovShowY, 0);
    s.MovieSizeX = FieldNumber(f.MovSizeX, 640);
    s.MovieSizeY = FieldNumber(f.MovSizeY, 480);
    s.MovieAuto = c.AutoFlag;
    s.KeyWait = c.KeyWaitFlag;
    s.AfterKey = c.AfterKeyFlag;
    s.DirectDrawUse = c.DirectDrawUse;
    s.Play32 = c.Play32bits;
}

}  // namespace selbrin
