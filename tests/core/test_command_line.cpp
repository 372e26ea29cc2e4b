#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using selbrin::CommandLine;
using selbrin::LocalFileName;
using selbrin::ParseCommandLine;
using Action = CommandLine::Action;

namespace {

CommandLine Plays(std::optional<std::string> movie) { return {Action::Run, std::move(movie)}; }

TEST(CommandLine, EveryWordIsTheUsersAndOnlyTheFirstMovieCounts) {
    const std::string notUtf8 = "/tmp/\xff\xfe movie \xe3\x81.mpg";  // bytes no UTF-8 decoder keeps
    const struct {
        std::vector<std::string> argv;
        CommandLine want;
    } table[] = {
        {{"selbrin"}, Plays(std::nullopt)},
        {{}, Plays(std::nullopt)},
        {{"selbrin", ""}, Plays(std::nullopt)},
        {{"selbrin", "", ""}, Plays(std::nullopt)},
        {{"selbrin", "a.avi"}, Plays("a.avi")},
        {{"selbrin", "a.avi", "b.mov"}, Plays("a.avi")},
        {{"selbrin", "", "b.mov"}, Plays("b.mov")},
        {{"selbrin", "my movie.mpg"}, Plays("my movie.mpg")},  // the shell has already joined a quoted name
        {{"selbrin", " "}, Plays(" ")},
        {{"/usr/bin/selbrin.avi"}, Plays(std::nullopt)},  // the program's own name never counts
        {{"selbrin", notUtf8}, Plays(notUtf8)},
        // Words that look like the toolkit's options or like switches are movie names.
        {{"selbrin", "-reverse"}, Plays("-reverse")},
        {{"selbrin", "-platform", "offscreen"}, Plays("-platform")},
        {{"selbrin", "-x"}, Plays("-x")},
        {{"selbrin", "-h"}, Plays("-h")},
        {{"selbrin", "-"}, Plays("-")},
        {{"selbrin", "--helpme"}, Plays("--helpme")},
        // --help and --version only as the only word; empty words do not count.
        {{"selbrin", "--help"}, {Action::ShowHelp, std::nullopt}},
        {{"selbrin", "--version"}, {Action::ShowVersion, std::nullopt}},
        {{"selbrin", "", "--help", ""}, {Action::ShowHelp, std::nullopt}},
        {{"selbrin", "--help", "a.avi"}, Plays("--help")},
        {{"selbrin", "a.avi", "--version"}, Plays("a.avi")},
        {{"selbrin", "--version", "--help"}, Plays("--version")},
        // -- ends the options.
        {{"selbrin", "--", "--help"}, Plays("--help")},
        {{"selbrin", "--", "--version"}, Plays("--version")},
        {{"selbrin", "--", "", "-reverse"}, Plays("-reverse")},
        {{"selbrin", "--"}, Plays(std::nullopt)},
        {{"selbrin", "--", "--"}, Plays("--")},
        {{"selbrin", "a.avi", "--"}, Plays("a.avi")},
        // A file URI names the local file; its escapes are bytes, not necessarily UTF-8.
        {{"selbrin", "file:///tmp/my%20movie.mpg"}, Plays("/tmp/my movie.mpg")},
        {{"selbrin", "--", "file:///tmp/a.avi"}, Plays("/tmp/a.avi")},
        {{"selbrin", "file:///tmp/%FF%fe.mpg"}, Plays("/tmp/\xff\xfe.mpg")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::PrintToString(row.argv));
        EXPECT_EQ(ParseCommandLine(row.argv), row.want);
        std::vector<const char*> raw;
        for (const auto& word : row.argv) raw.push_back(word.c_str());
        EXPECT_EQ(ParseCommandLine(static_cast<int>(raw.size()), raw.data()), row.want);
    }
}

TEST(CommandLine, LocalFileUrisBecomeFileNamesAndEverythingElseStaysAsItIs) {
    const struct {
        std::string word, name;
    } table[] = {
        {"file:///home/user/movie.mpg", "/home/user/movie.mpg"},
        {"file://localhost/home/user/movie.mpg", "/home/user/movie.mpg"},
        {"FILE://LocalHost/a.avi", "/a.avi"},
        {"file:/home/user/movie.mpg", "/home/user/movie.mpg"},
        {"File:///a%2Fb", "/a/b"},
        {"file:///%E3%83%A0%E3%83%BC%E3%83%93%E3%83%BC.avi", "/ムービー.avi"},
        {"file:///tmp/my movie.mpg", "/tmp/my movie.mpg"},        // not encoded
        {"file:///tmp/ムービー #1.mpg", "/tmp/ムービー #1.mpg"},  // not encoded, with a '#'
        {"file:///tmp/100%.mpg", "/tmp/100%.mpg"},                // a '%' that is no escape
        {"file:///tmp/%zz%4", "/tmp/%zz%4"},
        {"file:///tmp/a%00b", "file:///tmp/a%00b"},  // cut at the NUL it would name /tmp/a
        {"file:///", "/"},
        // Not a local file URI: left as the name it is.
        {"file://otherhost/share/movie.mpg", "file://otherhost/share/movie.mpg"},
        {"file://localhost.example/a", "file://localhost.example/a"},
        {"file://host", "file://host"},
        {"file:movie.mpg", "file:movie.mpg"},
        {"file:", "file:"},
        {"http://example.com/movie.mpg", "http://example.com/movie.mpg"},
        {"/tmp/file:///x", "/tmp/file:///x"},
        {"movie%20.mpg", "movie%20.mpg"},
        {"", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(LocalFileName(row.word), row.name);
    }
}

}  // namespace
