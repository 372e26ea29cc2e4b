#pragma once
#include <functional>
#include <utility>

namespace selbrin {

// Shows or hides the system mouse cursor one step at a time: the system call is made only
// when the wanted state differs from the last one set, so at most one hide of ours is ever
// outstanding.
class CursorSwitch {
public:
    explicit CursorSwitch(std::function<void(bool show)> showCursor)
        : showCursor_(std::move(showCursor)) {}

    void SetCursorShown(bool show) {
        if (show == cursorShown_) return;
        showCursor_(show);
        cursorShown_ = show;
    }
    bool CursorShown() const { return cursorShown_; }

private:
    std::function<void(bool)> showCursor_;
    bool cursorShown_ = true;
};

}  // namespace selbrin
