#pragma once
#include <optional>
#include <string>
#include <vector>

namespace selbrin {

// The movie named on the command line: the first non-empty argument after the program's own
// name. Empty arguments are skipped; any further arguments are ignored.
std::optional<std::string> MovieArgument(const std::vector<std::string>& argv);

// The same over main's argc/argv (argv[0] is the program's name).
std::optional<std::string> MovieArgument(int argc, const char* const* argv);

}  // namespace selbrin
