/*
 * Holds the report texts and the bit arithmetic for silencing them. The error code serves both as
 * the table index and as the bit number in the mask, and IsKnownError guards both uses.
 */
#include "core/ErrorTable.h"

#include <array>

namespace selbrin {

namespace {

// Position is the code, so reordering entries would also change which report a saved mask
// silences.
const std::array<ErrorTexts, 5> kErrorTable = {{
    {"WAVEOUTデバイスがPEAK取得に対応していません", "LevelMeterとAnalize機能が使用できません"},
    {"DirectDrawの初期化に失敗しました", "DirectDrawの使用ができません"},
    {"非対応の画面モードです", "DirectDrawでこの画面サイズは使用できません"},
    {"ミキサの初期化に失敗しました", "LevelMeterの全機能が使用できません"},
    {"ムービーがWindowサイズ以上です", "Windowサイズに入る部分だけ表示します"},
}};

}  // namespace

bool IsKnownError(int32_t code) { return code >= 0 && code < static_cast<int32_t>(kErrorTable.size()); }

std::optional<ErrorTexts> KnownErrorTexts(int32_t code) {
    if (!IsKnownError(code)) return std::nullopt;
    return kErrorTable[static_cast<size_t>(code)];
}

ErrorTexts ErrorTextsFor(int32_t code) {
    if (auto known = KnownErrorTexts(code)) return *known;
    // "予期せぬエラーです(Err:%d)"
    return {"予期せぬエラーです(Err:" + std::to_string(code) + ")", "作者に連絡してください"};
}

// The range check comes first because shifting by a negative or too large code is undefined; code
// 2 tests mask 4.
bool IsSuppressed(uint32_t errorFlag, int32_t code) { return IsKnownError(code) && (errorFlag & (1u << code)) != 0; }

uint32_t WithSuppressed(uint32_t errorFlag, int32_t code) {
    return IsKnownError(code) ? errorFlag | (1u << code) : errorFlag;
}

}  // namespace selbrin
