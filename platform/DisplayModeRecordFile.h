#pragma once
#include <cstdint>
#include <string>

#include "platform/DisplayModeRecord.h"

namespace selbrin {

// Records of switches in force live in $XDG_RUNTIME_DIR, one file per switching process, so that
// a later start can put back a mode whose program and guard both died. Empty when there is no
// usable runtime directory (then only the guard stands between a crash and a wrong mode).
std::string DisplayModeRecordPath(int64_t pid);

// Written whole or not at all; false when it could not be written.
bool WriteDisplayModeRecord(const std::string& path, const DisplayModeRecord& record);
void RemoveDisplayModeRecord(const std::string& path);

// Puts back every mode that a program of this user switched and left behind when it died
// together with its guard. Records of programs still running are theirs; a record whose display
// cannot be reached now is kept for a later start. Returns how many modes it put back.
int RestoreDisplayModesLeftBehind();

}  // namespace selbrin
