#pragma once
#include <cstdint>

#include "core/OutputWindow.h"
#include "core/support/CallLog.h"

namespace selbrin::test {

// An output window that writes what is done to it to the shared log ("window.Show",
// "panel.Bounds(x,y,w,h)", ...) and keeps its visible state for checks.
class FakeOutputWindow : public OutputWindow {
public:
    explicit FakeOutputWindow(CallLog& log) : log_(log) {}

    void Place(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight) override;
    void ShowAndBringToFront() override;
    void Hide() override;
    void SetWindowCursor(CursorProperty cursor) override;
    void SetPanelBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void ShowPanel() override;
    void HidePanel() override;
    void SetPanelCursor(CursorProperty cursor) override;
    VideoSurface* PanelSurface() override { return &surface_; }

    bool shown = false;
    bool panelShown = true;

private:
    CallLog& log_;
    VideoSurface surface_;
};

}  // namespace selbrin::test
