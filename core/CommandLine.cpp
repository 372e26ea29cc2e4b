/*
 * Turns the program's arguments into one action and at most one movie name. The argc/argv overload
 * copies its words into a vector and hands over to the vector overload, which picks the action and
 * passes the chosen word through LocalFileName. That function gives back its input whenever a
 * check fails, so a bad URI is still tried as a plain name. Nothing here touches the file system
 * or keeps state between calls.
 */
#include "core/CommandLine.h"

#include <cctype>

namespace selbrin {

namespace {

// Only text is lowered, so prefix must be given in lower case or its capitals never match.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "%41" at index 0, 2 < 3 holds, while a trailing
        // "%4" is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string LocalFileName(const std::string& word) {
    if (!StartsWithNoCase(word, "file:")) return word;
    std::string rest = word.substr(5);
    if (rest.rfind("//", 0) == 0) {
        // An authority: empty or "localhost" is this machine; any other host is not a local file.
        const size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) return word;
        const std::string host = rest.substr(2, slash - 2);
        // The length test turns the prefix match into a whole-word one, so "localhost.example" is
        // refused.
        const bool thisMachine = host.empty() || (host.size() == 9 && StartsWithNoCase(host, "localhost"));
        if (!thisMachine) return word;
        // The slash stays, so "//localhost/a%20b" becomes "/a%20b" here and "/a b" once decoded.
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return word;
    std::string name = PercentDecoded(rest);
    // No file name holds a NUL byte; cut there, it would name another file.
    if (name.find('\0') != std::string::npos) return word;
    return name;
}

CommandLine ParseCommandLine(const std::vector<std::string>& argv) {
    std::vector<std::string> words;
    for (size_t i = 1; i < argv.size(); ++i)
        if (!argv[i].empty()) words.push_back(argv[i]);

    CommandLine line;
    size_t first = 0;
    // Counted after empty words are dropped; with a second word, "--help" falls through and is
    // taken as the movie's name.
    if (words.size() == 1 && words[0] == "--help") {
        line.action = CommandLine::Action::ShowHelp;
        return line;
    }
    if (words.size() == 1 && words[0] == "--version") {
        line.action = CommandLine::Action::ShowVersion;
        return line;
    }
    // A lone "--" leaves first at 1, past the end, so no movie is set.
    if (!words.empty() && words[0] == "--") first = 1;
    if (first < words.size()) line.movie = LocalFileName(words[first]);
    return line;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> words;
    // A null entry becomes an empty word, which keeps the program's name at index 0 for the
    // overload that skips it.
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
    return ParseCommandLine(words);
}

std::string HelpText() {
    return "使い方: selbrin [ムービーファイル]\n"
           "        selbrin -- ムービーファイル\n"
           "        selbrin --help | --version\n"
           "\n"
           "ムービーファイル (AVI、QuickTime MOV、MPEG) を 1 つ、画面の決まった範囲を覆う黒いウィンドウで\n"
           "再生します。ファイル名がないときは、最初にバージョン情報 (About) を表示します。\n"
           "\n"
           "  --help     この説明を表示して終了します\n"
           "  --version  バージョンを表示して終了します\n"
           "  --         これより後ろはファイル名です (「-」で始まる名前のとき)\n"
           "\n"
           "--help と --version は、ほかに引数がないときだけ働きます。1 つ目のファイル名だけを使い、\n"
           "2 つ目以降の引数は無視します。file:// で始まる URI もファイル名として使えます。\n"
           "詳しくは man selbrin、または Help メニューの Help を見てください。\n";
}

std::string VersionText(const std::string& version) { return "Selbrin " + version + "\n"; }

}  // namespace selbrin
