#pragma once
#include <cstdint>

namespace selbrin {

// The fourteen persistent settings, in load order, named like the store values that hold them.
// Values are taken as stored: no range checks here.
struct PlayerSettings {
    int32_t WinShowX = 0;
    int32_t WinShowY = 0;
    int32_t WinSizeX = 640;
    int32_t WinSizeY = 480;
    int32_t MovieShowX = 0;
    int32_t MovieShowY = 0;
    int32_t MovieSizeX = 640;
    int32_t MovieSizeY = 480;
    bool MovieAuto = true;
    bool KeyWait = false;
    bool AfterKey = false;
    bool DirectDrawUse = true;
    uint32_t ErrorFlag = 0;  // bit n set: error code n is no longer reported
    bool Play32 = false;
};

}  // namespace selbrin
