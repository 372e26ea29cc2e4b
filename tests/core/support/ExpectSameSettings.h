/*
 * Compares two PlayerSettings in a test with non-fatal checks, so one call reports all the
 * compared fields that differ.
 */
#pragma once
#include <gtest/gtest.h>

#include "core/PlayerSettings.h"

namespace selbrin::testing {

// Field by field, so a failure names the setting that differs.
inline void ExpectSameSettings(const PlayerSettings& a, const PlayerSettings& b) {
    // A field added to PlayerSettings needs its own line here, or a difference in it goes
    // unnoticed.
    EXPECT_EQ(a.WinShowX, b.WinShowX);
    EXPECT_EQ(a.WinShowY, b.WinShowY);
    EXPECT_EQ(a.WinSizeX, b.WinSizeX);
    EXPECT_EQ(a.WinSizeY, b.WinSizeY);
    EXPECT_EQ(a.MovieShowX, b.MovieShowX);
    EXPECT_EQ(a.MovieShowY, b.MovieShowY);
    EXPECT_EQ(a.MovieSizeX, b.MovieSizeX);
    EXPECT_EQ(a.MovieSizeY, b.MovieSizeY);
    EXPECT_EQ(a.MovieAuto, b.MovieAuto);
    EXPECT_EQ(a.KeyWait, b.KeyWait);
    EXPECT_EQ(a.AfterKey, b.AfterKey);
    EXPECT_EQ(a.DirectDrawUse, b.DirectDrawUse);
    EXPECT_EQ(a.ErrorFlag, b.ErrorFlag);
    EXPECT_EQ(a.Play32, b.Play32);
}

}  // namespace selbrin::testing
