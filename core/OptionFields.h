#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/PlayerSettings.h"

namespace selbrin {

// The options dialog's eight number fields as text, named like the dialog's fields.
struct OptionFieldTexts {
    std::string WinShowX, WinShowY, WinSizeX, WinSizeY;
    std::string MovShowX, MovShowY, MovSizeX, MovSizeY;
};

// The dialog's five check boxes.
struct OptionChecks {
    bool AutoFlag = false;
    bool KeyWaitFlag = false;
    bool AfterKeyFlag = false;
    bool DirectDrawUse = false;
    bool Play32bits = false;
};

// A field shows four typed positions.
inline constexpr std::size_t kFieldPositions = 4;

// The text a number puts into a field: signed decimal, filled up with blanks to the four
// positions. A longer text (a stored value of five digits, a negative limit) is put in whole:
// the four positions bound typing only.
std::string FieldText(int32_t value);

// A field's text as read: trailing blanks removed.
std::string_view TrimTrailingBlanks(std::string_view text);

// A field read as a number: after trailing blanks are removed, optional leading blanks, an
// optional '+' or '-', then one or more decimal digits to the end. Anything else, and a
// number outside the signed 32-bit range, gives the fallback.
int32_t FieldNumber(std::string_view text, int32_t fallback);

// The fields and boxes as the settings fill them.
OptionFieldTexts FieldTextsFrom(const PlayerSettings& settings);
OptionChecks ChecksFrom(const PlayerSettings& settings);

// Cuts the movie size so the movie area ends inside the window area: limit = window size -
// movie position, each field read with fallback 0; a movie size greater than its limit is
// replaced by the limit's text. True when a field was corrected.
// The limit is saturated to the signed 32-bit range, so it is the nearest representable value
// and a corrected field is never corrected again on the next pass.
bool ValidateOptions(OptionFieldTexts& fields);

// The OK step's check: cuts the movie area as ValidateOptions does and tells whether the
// dialog comes up again before anything is saved. True when a size was cut while placement is
// manual (AutoFlag off), so the user sees the cut sizes first; under automatic placement the
// cut sizes are saved as they are.
bool ShowAgainAfterCut(OptionFieldTexts& fields, const OptionChecks& checks);

// The accept step: the fields and boxes into the settings, the fields read with the fallbacks
// 0 (positions), 640 (widths) and 480 (heights). ErrorFlag is left as it is.
void AcceptOptions(const OptionFieldTexts& fields, const OptionChecks& checks, PlayerSettings& settings);

}  // namespace selbrin
