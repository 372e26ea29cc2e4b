/*
 * Checks the texts shown for error codes and the bit mask that silences them. Codes with an entry
 * give a fixed pair of lines; others give a general pair with the code written into the first
 * line. The last table ties the mask to the same split: a bit counts only when its code has an
 * entry.
 */
#include "core/ErrorTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace selbrin;

TEST(ErrorTable, KnownCodesHaveTheirTwoLines) {
    const struct {
        int32_t code;
        const char* line1;
        const char* line2;
    } table[] = {
        {ERR_LEVELMETER_PEAK, "WAVEOUTデバイスがPEAK取得に対応していません", "LevelMeterとAnalize機能が使用できません"},
        {ERR_DDRAW_INIT, "DirectDrawの初期化に失敗しました", "DirectDrawの使用ができません"},
        {ERR_SCREEN_MODE, "非対応の画面モードです", "DirectDrawでこの画面サイズは使用できません"},
        {ERR_MIXER_INIT, "ミキサの初期化に失敗しました", "LevelMeterの全機能が使用できません"},
        {ERR_MOVIE_TOO_LARGE, "ムービーがWindowサイズ以上です", "Windowサイズに入る部分だけ表示します"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_TRUE(IsKnownError(row.code));
        // Compares an optional with a plain value, so an empty result fails here instead of being
        // dereferenced.
        EXPECT_EQ(KnownErrorTexts(row.code), (ErrorTexts{row.line1, row.line2}));
        EXPECT_EQ(ErrorTextsFor(row.code), (ErrorTexts{row.line1, row.line2}));
    }
}

// The extremes show that the code is printed as a signed 32-bit number, with no wrap at either
// end.
TEST(ErrorTable, OtherCodesGetTheUnexpectedTextsWithTheSignedCode) {
    const struct {
        int32_t code;
        const char* line1;
    } table[] = {
        {5, "予期せぬエラーです(Err:5)"},
        {9, "予期せぬエラーです(Err:9)"},
        {-1, "予期せぬエラーです(Err:-1)"},
        {-3, "予期せぬエラーです(Err:-3)"},
        {32, "予期せぬエラーです(Err:32)"},
        {std::numeric_limits<int32_t>::min(), "予期せぬエラーです(Err:-2147483648)"},
        {std::numeric_limits<int32_t>::max(), "予期せぬエラーです(Err:2147483647)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_FALSE(IsKnownError(row.code));
        EXPECT_FALSE(KnownErrorTexts(row.code).has_value());
        EXPECT_EQ(ErrorTextsFor(row.code), (ErrorTexts{row.line1, "作者に連絡してください"}));
    }
}

// Only codes with an entry can be silenced; bits beyond them stay in the mask without effect.
TEST(ErrorTable, SuppressionCoversOnlyKnownCodes) {
    // Both results start from the row's mask. With mask 2 and code 2, only bit 1 is set, so the
    // code is not silenced yet; adding bit 2 gives 2 | 4 = 6. Codes such as -1 and 32 have no bit
    // in a 32-bit mask and must be turned away before any shift.
    const struct {
        uint32_t mask;
        int32_t code;
        bool suppressed;
        uint32_t afterSuppress;
    } table[] = {
        {0u, 4, false, 16u},
        {16u, 4, true, 16u},
        {2u, 2, false, 6u},
        {0xFFFFFFFFu, 0, true, 0xFFFFFFFFu},
        {0xFFFFFFE0u, 3, false, 0xFFFFFFE8u},  // foreign bits kept as they are
        {1u << 5, 5, false, 1u << 5},          // bit 5 silences nothing
        {0xFFFFFFFFu, 31, false, 0xFFFFFFFFu},
        {0u, 5, false, 0u},
        {0u, 31, false, 0u},
        {0u, 32, false, 0u},
        {0u, -1, false, 0u},
        {0xFFFFFFFFu, -3, false, 0xFFFFFFFFu},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "mask " << row.mask << " code " << row.code);
        EXPECT_EQ(IsSuppressed(row.mask, row.code), row.suppressed);
        EXPECT_EQ(WithSuppressed(row.mask, row.code), row.afterSuppress);
    }
}
