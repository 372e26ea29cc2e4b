/*
 * Pins what a freshly made settings record holds, the values that stay in force until something
 * stored or chosen replaces them.
 */
#include "core/PlayerSettings.h"

#include <gtest/gtest.h>

TEST(PlayerSettings, DefaultsAreTheFirstStartValues) {
    const selbrin::PlayerSettings s;
    EXPECT_EQ(s.WinSizeX, 640);
    EXPECT_EQ(s.WinSizeY, 480);
    EXPECT_EQ(s.MovieSizeX, 640);
    EXPECT_EQ(s.MovieSizeY, 480);
    EXPECT_TRUE(s.MovieAuto);
    EXPECT_TRUE(s.DirectDrawUse);
    EXPECT_FALSE(s.KeyWait || s.AfterKey || s.Play32);
    EXPECT_EQ(s.ErrorFlag, 0u);
}
