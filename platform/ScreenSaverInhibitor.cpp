#include "platform/ScreenSaverInhibitor.h"

#include "platform/QtX11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace selbrin {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// A session bus that takes longer than this to answer has no screensaver worth waiting for; the
// show of the output window never waits for it in any case.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

ScreenSaverInhibitor::~ScreenSaverInhibitor() { Allow(); }

void ScreenSaverInhibitor::Inhibit() {
    if (inhibited_) return;
    inhibited_ = true;
    SuspendXScreenSaver(true);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Selbrin") << QStringLiteral("Showing a movie");
    const uint64_t generation = ++generation_;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint32_t> reply = *w;
        if (reply.isError()) return;  // no screensaver on this bus: the X server's is suspended
        if (inhibited_ && generation == generation_) {
            haveCookie_ = true;
            cookie_ = reply.value();
        } else {
            SendUnInhibit(reply.value());
        }
    });
}

void ScreenSaverInhibitor::Allow() {
    if (!inhibited_) return;
    inhibited_ = false;
    SuspendXScreenSaver(false);
    if (haveCookie_) {
        haveCookie_ = false;
        SendUnInhibit(cookie_);
    }
}

void ScreenSaverInhibitor::SendUnInhibit(uint32_t cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);  // sent now; the answer says nothing
}

void ScreenSaverInhibitor::SuspendXScreenSaver(bool suspend) {
    if (suspend == xSuspended_) return;
    Display* display = QtXDisplay();
    if (!display) return;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Suspending came with version 1.1 of the extension; it covers the screensaver and DPMS.
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase) ||
        !XScreenSaverQueryVersion(display, &major, &minor) || (major == 1 && minor < 1) || major < 1)
        return;
    XScreenSaverSuspend(display, suspend ? True : False);
    XFlush(display);
    xSuspended_ = suspend;
}

}  // namespace selbrin
