/*
 * Turns window and panel calls into lines of the shared log, so a test can check their order
 * against calls on other fakes. Only visibility is also kept as state; positions and cursors can
 * be checked through the log alone.
 */
#include "core/support/FakeOutputWindow.h"

#include <string>

namespace selbrin::test {

namespace {
std::string Text(int32_t v) { return std::to_string(v); }
// Any cursor other than None is logged as Default.
const char* Name(CursorProperty c) { return c == CursorProperty::None ? "None" : "Default"; }
}  // namespace

void FakeOutputWindow::Place(int32_t left, int32_t top, int32_t w, int32_t h) {
    log_.Add("window.Place(" + Text(left) + "," + Text(top) + "," + Text(w) + "," + Text(h) + ")");
}

void FakeOutputWindow::ShowAndBringToFront() {
    log_.Add("window.Show");
    shown = true;
}

void FakeOutputWindow::Hide() {
    log_.Add("window.Hide");
    // panelShown is left as it was: hiding the window does not count as hiding the panel.
    shown = false;
}

void FakeOutputWindow::SetWindowCursor(CursorProperty cursor) {
    log_.Add(std::string("window.Cursor(") + Name(cursor) + ")");
}

void FakeOutputWindow::SetPanelBounds(int32_t left, int32_t top, int32_t w, int32_t h) {
    log_.Add("panel.Bounds(" + Text(left) + "," + Text(top) + "," + Text(w) + "," + Text(h) + ")");
}

void FakeOutputWindow::ShowPanel() {
    log_.Add("panel.Show");
    panelShown = true;
}

void FakeOutputWindow::HidePanel() {
    log_.Add("panel.Hide");
    panelShown = false;
}

void FakeOutputWindow::SetPanelCursor(CursorProperty cursor) {
    log_.Add(std::string("panel.Cursor(") + Name(cursor) + ")");
}

}  // namespace selbrin::test
