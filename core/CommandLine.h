#pragma once
#include <optional>
#include <string>
#include <vector>

namespace selbrin {

// What the words after the program's name ask for. Every word is the user's: none is taken by
// the toolkit. `--help` or `--version` alone prints and ends; `--` as the first word ends the
// options, so that a movie may be named like one; any other word names a movie.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion };
    Action action = Action::Run;
    // The movie to play right after start: the first non-empty word (after `--`), as the bytes
    // the system gave, a `file:` URI already turned into the local name it stands for. Further
    // words are ignored.
    std::optional<std::string> movie;

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

CommandLine ParseCommandLine(const std::vector<std::string>& argv);
// The same over main's argc/argv (argv[0] is the program's name).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// A local `file:` URI (`file:///path`, `file://localhost/path`, `file:/path`; the scheme in any
// case) as the file name it stands for, its %XX escapes decoded to the bytes they encode; a
// `%` without two hex digits after it stays as it is, so an unencoded name passes unchanged. Any
// other word, a URI of another host or with an escaped NUL byte among them, is returned
// unchanged.
std::string LocalFileName(const std::string& word);

// What --help and --version print (UTF-8, ending in a newline).
std::string HelpText();
std::string VersionText(const std::string& version);

}  // namespace selbrin
