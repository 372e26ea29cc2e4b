#pragma once
#include <cstdint>

#include "core/MediaPlayer.h"

namespace selbrin {

// The cursor property of the output window and of its panel.
enum class CursorProperty {
    None,     // no pointer image over it
    Default,  // the pointer image the window system would show
};

// The black output window as the playback controller drives it: the window itself and the
// panel inside it that the movie is drawn on.
class OutputWindow {
public:
    virtual ~OutputWindow() = default;

    // Position on the screen and client size.
    virtual void Place(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight) = 0;
    // Shows the window (its show event runs only if it was hidden), brings it to the front and
    // gives it the keyboard focus.
    virtual void ShowAndBringToFront() = 0;
    // Hides the window (its hide event runs only if it was shown).
    virtual void Hide() = 0;
    virtual void SetWindowCursor(CursorProperty cursor) = 0;

    // The panel, in the window's client coordinates.
    virtual void SetPanelBounds(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    virtual void ShowPanel() = 0;
    virtual void HidePanel() = 0;
    virtual void SetPanelCursor(CursorProperty cursor) = 0;
    // The surface the player draws the movie on: the panel.
    virtual VideoSurface* PanelSurface() = 0;
};

}  // namespace selbrin
