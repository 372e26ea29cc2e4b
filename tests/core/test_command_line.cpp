#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using selbrin::MovieArgument;

TEST(CommandLine, MovieIsTheFirstNonEmptyArgumentAfterTheProgramName) {
    const struct {
        std::vector<std::string> argv;
        std::optional<std::string> movie;
    } table[] = {
        {{"selbrin"}, std::nullopt},
        {{}, std::nullopt},
        {{"selbrin", ""}, std::nullopt},
        {{"selbrin", "", ""}, std::nullopt},
        {{"selbrin", "a.avi"}, "a.avi"},
        {{"selbrin", "a.avi", "b.mov"}, "a.avi"},
        {{"selbrin", "", "b.mov"}, "b.mov"},
        {{"selbrin", "my movie.mpg"}, "my movie.mpg"},  // the shell has already joined a quoted name
        {{"selbrin", " "}, " "},
        {{"selbrin", "-x"}, "-x"},  // there are no switches: every word is a file name
        {{"/usr/bin/selbrin.avi"}, std::nullopt},  // the program's own name never counts
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::PrintToString(row.argv));
        EXPECT_EQ(MovieArgument(row.argv), row.movie);
        std::vector<const char*> raw;
        for (const auto& word : row.argv) raw.push_back(word.c_str());
        EXPECT_EQ(MovieArgument(static_cast<int>(raw.size()), raw.data()), row.movie);
    }
}
