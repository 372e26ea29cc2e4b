/*
 * Puts up a black window, keeps Qt's events running while a test waits, and asks the X server
 * about the windows inside a widget. The waiting loop carries the rest: the fixed pause and the
 * window's constructor both run on it. The X queries use Qt's own connection, so a QGuiApplication
 * on X11 must exist first.
 */
#include "platform/support/PlayerTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QThread>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <filesystem>
#include <string>

#include <X11/Xlib.h>

namespace selbrin::test {
namespace {

void Blacken(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

std::string Fixture(const std::string& name) {
    // Three steps up from this source: tests/platform/support, tests/platform, tests.
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / name).string();
}

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Checked before the clock, so a condition that already holds gives true without processing an
    // event.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the pause keeps the wait from
        // spinning a core.
        QThread::msleep(2);
    }
    return true;
}

void Spin(int ms) {
    SpinUntil([] { return false; }, ms);
}

Display* XDisplay() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display(); }

BlackTestWindow::BlackTestWindow(const Rect& window, const Rect& panel) : window_(window) {
    top_ = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    Blacken(top_.get());
    top_->setGeometry(window.x, window.y, window.width, window.height);
    panel_ = new QWidget(top_.get());
    Blacken(panel_);
    panel_->setGeometry(panel.x, panel.y, panel.width, panel.height);
    // surface_ is declared after top_, so it is destroyed first, while the panel top_ owns still
    // exists.
    surface_ = std::make_unique<QtVideoSurface>(panel_);
    top_->show();
    // show() only asks for the window; until it is exposed, a screenshot could miss it.
    SpinUntil([this] { return top_->windowHandle() && top_->windowHandle()->isExposed(); });
}

std::string MpvWindowSizes(const QWidget& video) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::string sizes;
    if (!XQueryTree(XDisplay(), video.winId(), &root, &parent, &children, &count)) return "no window";
    for (unsigned i = 0; i < count; ++i) {
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        // A child can vanish after the query; it is left out.
        if (!XGetGeometry(XDisplay(), children[i], &root, &x, &y, &width, &height, &border, &depth)) continue;
        sizes += (sizes.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
    }
    if (children) XFree(children);
    return sizes;
}

}  // namespace selbrin::test
