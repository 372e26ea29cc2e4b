#pragma once
#include <string>

namespace selbrin {

// A file name (the bytes the file system holds) as text a user can read: its valid UTF-8 kept as
// it is, and each byte that is not part of valid UTF-8 written as \xHH (two capital hex
// digits). Names in another encoding (a Latin-1 "caf\xE9.avi") stay exact and readable, where a
// lossy decode would show U+FFFD and let two different names look the same.
std::string FileNameForDisplay(const std::string& name);

}  // namespace selbrin
