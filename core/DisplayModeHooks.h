#pragma once

namespace selbrin {

// What the output window's show and hide events call for the screen-mode switch.
class DisplayModeHooks {
public:
    virtual ~DisplayModeHooks() = default;
    virtual void SwitchDisplayMode() = 0;   // at the start of the show event
    virtual void ReleaseDisplayMode() = 0;  // at the end of the hide event
};

}  // namespace selbrin
