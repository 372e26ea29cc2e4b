// The output window's background on the X server: black from the moment the window is mapped,
// before the program has painted anything (the test never runs Qt's event loop, as a handler
// that shows the window and then goes on opening a movie does not).
#include <gtest/gtest.h>

#include <QApplication>
#include <QShowEvent>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/WindowBackground.h"

namespace selbrin {
namespace {

struct Area {
    int x, y, width, height;
};

// Everything asked of the X server so far has been carried out.
void RoundTrip() {
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Pixels of the screen area that are not `rgb` (0xRRGGBB).
int PixelsOtherThan(const Area& area, unsigned long rgb) {
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image) return -1;
    int other = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != rgb) ++other;
    XDestroyImage(image);
    return other;
}

// A window that asks for the black background as the output window does: in its show event,
// once Qt has made the native window and before it is mapped.
class Window : public QWidget {
public:
    Window(const Area& area, bool fillBlack)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), fillBlack_(fillBlack) {
        setGeometry(area.x, area.y, area.width, area.height);
    }

protected:
    void showEvent(QShowEvent* event) override {
        if (fillBlack_) FillBlackOnTheServer(*this);
        QWidget::showEvent(event);
    }

private:
    bool fillBlack_;
};

constexpr unsigned long kBlack = 0x000000;
constexpr unsigned long kWhite = 0xFFFFFF;  // the root window of the test's X server (-wr)

TEST(WindowBackground, IsBlackAsSoonAsTheWindowIsMappedAndWhenItGrows) {
    const Area filledArea{0, 0, 80, 60};
    const Area plainArea{200, 0, 80, 60};
    Window filled(filledArea, true);
    Window plain(plainArea, false);
    filled.show();
    plain.show();
    RoundTrip();
    EXPECT_EQ(PixelsOtherThan(filledArea, kBlack), 0);
    // Without it, an unpainted window shows what lies beneath: the test can tell the two apart.
    EXPECT_EQ(PixelsOtherThan(plainArea, kWhite), 0);

    const Area grown{0, 0, 120, 90};
    filled.setGeometry(grown.x, grown.y, grown.width, grown.height);
    RoundTrip();
    EXPECT_EQ(PixelsOtherThan(grown, kBlack), 0);
}

}  // namespace
}  // namespace selbrin

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
