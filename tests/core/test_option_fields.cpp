#include "core/OptionFields.h"

#include <gtest/gtest.h>

#include <limits>

namespace selbrin {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// A number written into a field: padded with blanks to four positions, a longer text whole;
// reading it back gives the same number, for every 32-bit value.
TEST(OptionFields, WrittenNumbersReadBack) {
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0   "},      {64, "64  "},     {9999, "9999"},   {-60, "-60 "},        {-999, "-999"},
        {-1000, "-1000"}, {-9360, "-9360"}, {12345, "12345"}, {kMax, "2147483647"}, {kMin, "-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FieldText(c.value), c.text);
        EXPECT_EQ(FieldNumber(FieldText(c.value), 7), c.value);
    }
}

// Field texts as the four positions hold them, read with fallback 7.
TEST(OptionFields, ReadingAFieldAsANumber) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"64  ", 64},  // typed into the first two positions
        {"  64", 64},  // typed into the last two
        {" 64 ", 64},
        {"+64 ", 64},
        {" -5 ", -5},  // leading blanks before the sign
        {"0064", 64},
        {"-0  ", 0},
        {"-1000", -1000},  // a five-character text put in by the program
        {"6 4 ", 7},       // a blank between two digits
        {"    ", 7},       // empty field
        {"", 7},
        {"-   ", 7},  // a lone sign
        {"+   ", 7},
        {"6-  ", 7},  // a sign after a digit
        {"- 5 ", 7},  // a blank after the sign
        {"+-5 ", 7},
        {"--5 ", 7},
        {"12a ", 7},
        {"\xef\xbc\x96", 7},  // a full-width digit is not a digit
        {"2147483647", kMax},
        {"-2147483648", kMin},
        {"2147483648", 7},  // too large for 32 bits: not a number the field can hold
        {"-2147483649", 7},
        {"99999999999999999999", 7},
        {"00000000000000000012", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FieldNumber(c.text, 7), c.expected);
    }
}

TEST(OptionFields, ReadingKeepsInnerBlanksAndDropsTrailingOnes) {
    EXPECT_EQ(TrimTrailingBlanks("6 4 "), "6 4");
    EXPECT_EQ(TrimTrailingBlanks("  64"), "  64");
    EXPECT_EQ(TrimTrailingBlanks("    "), "");
}

OptionFieldTexts Fields(const char* winSizeX, const char* winSizeY, const char* movShowX, const char* movShowY,
                        const char* movSizeX, const char* movSizeY) {
    OptionFieldTexts f;
    f.WinShowX = "0   ";
    f.WinShowY = "0   ";
    f.WinSizeX = winSizeX;
    f.WinSizeY = winSizeY;
    f.MovShowX = movShowX;
    f.MovShowY = movShowY;
    f.MovSizeX = movSizeX;
    f.MovSizeY = movSizeY;
    return f;
}

// The clamp: movie size cut to window size - movie position, fields read with fallback 0.
TEST(OptionFields, ValidateOptionsCutsTheMovieToTheWindow) {
    struct Case {
        const char* name;
        OptionFieldTexts in;
        bool corrected;
        const char* movSizeX;
        const char* movSizeY;
    };
    const Case cases[] = {
        {"fits", Fields("640 ", "480 ", "0   ", "0   ", "640 ", "480 "), false, "640 ", "480 "},
        {"movie at 100,0", Fields("640 ", "480 ", "100 ", "0   ", "640 ", "480 "), true, "540 ", "480 "},
        {"both cut", Fields("640 ", "480 ", "100 ", "80  ", "640 ", "480 "), true, "540 ", "400 "},
        {"height only", Fields("640 ", "480 ", "0   ", "100 ", "640 ", "480 "), true, "640 ", "380 "},
        {"movie X past the window", Fields("640 ", "480 ", "700 ", "0   ", "100 ", "480 "), true, "-60 ", "480 "},
        {"empty window width counts as 0", Fields("    ", "480 ", "100 ", "0   ", "640 ", "480 "), true, "-100",
         "480 "},
        {"not a number counts as 0", Fields("6 4 ", "480 ", "0   ", "0   ", "640 ", "480 "), true, "0   ", "480 "},
        {"empty movie size counts as 0", Fields("640 ", "480 ", "0   ", "0   ", "    ", "480 "), false, "    ", "480 "},
        {"window 0, four-digit movie X", Fields("0   ", "480 ", "9999", "0   ", "640 ", "480 "), true, "-9999", "480 "},
        {"empty window, four-digit X", Fields("    ", "480 ", "1000", "0   ", "640 ", "480 "), true, "-1000", "480 "},
        {"negative window, four-digit X", Fields("-999", "480 ", "9999", "0   ", "640 ", "480 "), true, "-10998",
         "480 "},
        {"five-digit stored size fits", Fields("99999", "480 ", "0   ", "0   ", "12345", "480 "), false, "12345",
         "480 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionFieldTexts f = c.in;
        EXPECT_EQ(ValidateOptions(f), c.corrected);
        EXPECT_EQ(f.MovSizeX, c.movSizeX);
        EXPECT_EQ(f.MovSizeY, c.movSizeY);
        EXPECT_EQ(f.WinSizeX, c.in.WinSizeX);  // only the movie sizes change
        EXPECT_EQ(f.MovShowX, c.in.MovShowX);
        // A corrected pass is followed by one that finds nothing to correct.
        EXPECT_FALSE(ValidateOptions(f));
    }
}

// Stored values can be anything in 32 bits; the limit saturates instead of wrapping, so the
// cut is the nearest the fields can hold and a second pass leaves it alone (under UBSan, too).
TEST(OptionFields, ValidateOptionsSaturatesExtremeLimits) {
    struct Case {
        const char* name;
        int32_t winSize, movShow, movSize;
        bool corrected;
        int32_t expected;
    };
    const Case cases[] = {
        {"limit below the range", kMin, 1, 0, true, kMin},
        {"limit far below the range", kMin, kMax, kMax, true, kMin},
        {"limit above the range: nothing can exceed it", kMax, -10, kMax, false, kMax},
        {"limit above the range, most negative position", kMax, kMin, kMax, false, kMax},
        {"limit exactly the minimum", -1, kMax, 0, true, kMin},
        {"limit exactly the maximum", -1, kMin, kMax, false, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionFieldTexts f;
        f.WinSizeX = f.WinSizeY = FieldText(c.winSize);
        f.MovShowX = f.MovShowY = FieldText(c.movShow);
        f.MovSizeX = f.MovSizeY = FieldText(c.movSize);
        EXPECT_EQ(ValidateOptions(f), c.corrected);
        EXPECT_EQ(FieldNumber(f.MovSizeX, 1), c.expected);
        EXPECT_EQ(FieldNumber(f.MovSizeY, 1), c.expected);
        EXPECT_FALSE(ValidateOptions(f));
    }
}

// OK brings the dialog up again only for a cut under manual placement; the cut itself is made
// under either placement, the other boxes play no part.
TEST(OptionFields, ShowAgainOnlyForACutUnderManualPlacement) {
    struct Case {
        const char* name;
        OptionFieldTexts in;
        bool autoFlag;
        bool showAgain;
        const char* movSizeX;
    };
    const Case cases[] = {
        {"cut, manual", Fields("640 ", "480 ", "100 ", "0   ", "640 ", "480 "), false, true, "540 "},
        {"cut, automatic", Fields("640 ", "480 ", "100 ", "0   ", "640 ", "480 "), true, false, "540 "},
        {"fits, manual", Fields("640 ", "480 ", "0   ", "0   ", "640 ", "480 "), false, false, "640 "},
        {"fits, automatic", Fields("640 ", "480 ", "0   ", "0   ", "640 ", "480 "), true, false, "640 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionChecks checks;
        checks.AutoFlag = c.autoFlag;
        checks.KeyWaitFlag = checks.AfterKeyFlag = checks.DirectDrawUse = checks.Play32bits = true;
        OptionFieldTexts f = c.in;
        EXPECT_EQ(ShowAgainAfterCut(f, checks), c.showAgain);
        EXPECT_EQ(f.MovSizeX, c.movSizeX);
        // Shown again with the cut sizes, the next OK goes through.
        EXPECT_FALSE(ShowAgainAfterCut(f, checks));
    }
}

TEST(OptionFields, AcceptUsesTheSavingFallbacks) {
    PlayerSettings s;
    s.ErrorFlag = 0x15;
    OptionFieldTexts blank;
    for (std::string* t : {&blank.WinShowX, &blank.WinShowY, &blank.WinSizeX, &blank.WinSizeY, &blank.MovShowX,
                           &blank.MovShowY, &blank.MovSizeX, &blank.MovSizeY})
        *t = "6 4 ";
    blank.WinShowX = "    ";
    blank.WinSizeX = "    ";
    blank.MovSizeY = "-   ";
    s.WinShowX = s.WinShowY = s.MovieShowX = s.MovieShowY = 5;
    s.WinSizeX = s.WinSizeY = s.MovieSizeX = s.MovieSizeY = 5;
    AcceptOptions(blank, OptionChecks{true, true, false, true, false}, s);
    EXPECT_EQ(s.WinShowX, 0);
    EXPECT_EQ(s.WinShowY, 0);
    EXPECT_EQ(s.WinSizeX, 640);
    EXPECT_EQ(s.WinSizeY, 480);
    EXPECT_EQ(s.MovieShowX, 0);
    EXPECT_EQ(s.MovieShowY, 0);
    EXPECT_EQ(s.MovieSizeX, 640);
    EXPECT_EQ(s.MovieSizeY, 480);
    EXPECT_TRUE(s.MovieAuto);
    EXPECT_TRUE(s.KeyWait);
    EXPECT_FALSE(s.AfterKey);
    EXPECT_TRUE(s.DirectDrawUse);
    EXPECT_FALSE(s.Play32);
    EXPECT_EQ(s.ErrorFlag, 0x15u);
}

// Filling from the settings and accepting untouched fields gives the same settings back,
// five-digit and negative values included.
TEST(OptionFields, FillThenAcceptKeepsEverySetting) {
    PlayerSettings s;
    s.WinShowX = -20;
    s.WinShowY = 12345;
    s.WinSizeX = 99999;
    s.WinSizeY = -1000;
    s.MovieShowX = kMin;
    s.MovieShowY = kMax;
    s.MovieSizeX = 0;
    s.MovieSizeY = 7;
    s.MovieAuto = false;
    s.KeyWait = true;
    s.AfterKey = true;
    s.DirectDrawUse = false;
    s.Play32 = true;
    PlayerSettings back;
    AcceptOptions(FieldTextsFrom(s), ChecksFrom(s), back);
    EXPECT_EQ(back.WinShowX, s.WinShowX);
    EXPECT_EQ(back.WinShowY, s.WinShowY);
    EXPECT_EQ(back.WinSizeX, s.WinSizeX);
    EXPECT_EQ(back.WinSizeY, s.WinSizeY);
    EXPECT_EQ(back.MovieShowX, s.MovieShowX);
    EXPECT_EQ(back.MovieShowY, s.MovieShowY);
    EXPECT_EQ(back.MovieSizeX, s.MovieSizeX);
    EXPECT_EQ(back.MovieSizeY, s.MovieSizeY);
    EXPECT_EQ(back.MovieAuto, s.MovieAuto);
    EXPECT_EQ(back.KeyWait, s.KeyWait);
    EXPECT_EQ(back.AfterKey, s.AfterKey);
    EXPECT_EQ(back.DirectDrawUse, s.DirectDrawUse);
    EXPECT_EQ(back.Play32, s.Play32);
}

}  // namespace
}  // namespace selbrin
