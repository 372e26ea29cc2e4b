#include "core/CommandLine.h"

namespace selbrin {

std::optional<std::string> MovieArgument(const std::vector<std::string>& argv) {
    for (size_t i = 1; i < argv.size(); ++i)
        if (!argv[i].empty()) return argv[i];
    return std::nullopt;
}

std::optional<std::string> MovieArgument(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
    return MovieArgument(words);
}

}  // namespace selbrin
