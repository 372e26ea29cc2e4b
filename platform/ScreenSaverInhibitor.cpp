#include "platform/ScreenSaverInhibitor.h"

#include "platform/DBusInhibitor.h"
#include "platform/QtX11.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdint>

namespace selbrin {

namespace {

const QString kApplication = QStringLiteral("Selbrin");
const QString kReason = QStringLiteral("Showing a movie");
constexpr uint32_t kSessionManagerIdle = 8;  // the session managers' flag: no idle session

QVariantList ApplicationAndReason(uint32_t) { return {kApplication, kReason}; }

QVariantList SessionManagerArguments(uint32_t window) { return {kApplication, window, kReason, kSessionManagerIdle}; }

QVariantList LogindArguments(uint32_t) {
    return {QStringLiteral("idle:sleep"), kApplication, kReason, QStringLiteral("block")};
}

// Each service a desktop may offer; every one that answers is held. Some desktops answer
// through more than one (GNOME's screensaver name passes on to its session manager): each hold
// is handed back all the same.
const InhibitService kServices[] = {
    // The desktop's screensaver (KDE, Xfce's and others, GNOME's through its session manager).
    {QDBusConnection::SessionBus,
     {"org.freedesktop.ScreenSaver", nullptr},
     "/org/freedesktop/ScreenSaver",
     "org.freedesktop.ScreenSaver",
     ApplicationAndReason,
     "UnInhibit"},
    // The power manager's: KDE's goes by both names, Xfce's by the second only.
    {QDBusConnection::SessionBus,
     {"org.freedesktop.PowerManagement.Inhibit", "org.freedesktop.PowerManagement"},
     "/org/freedesktop/PowerManagement/Inhibit",
     "org.freedesktop.PowerManagement.Inhibit",
     ApplicationAndReason,
     "UnInhibit"},
    {QDBusConnection::SessionBus,
     {"org.gnome.SessionManager", nullptr},
     "/org/gnome/SessionManager",
     "org.gnome.SessionManager",
     SessionManagerArguments,
     "Uninhibit"},
    {QDBusConnection::SessionBus,
     {"org.mate.SessionManager", nullptr},
     "/org/mate/SessionManager",
     "org.mate.SessionManager",
     SessionManagerArguments,
     "Uninhibit"},
    // The system's, for any session: no idle action and no sleep while it holds the descriptor.
    {QDBusConnection::SystemBus,
     {"org.freedesktop.login1", nullptr},
     "/org/freedesktop/login1",
     "org.freedesktop.login1.Manager",
     LogindArguments,
     nullptr},
};

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor() {
    for (const InhibitService& service : kServices) services_.push_back(std::make_unique<DBusInhibitor>(service));
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() { Allow(); }

void ScreenSaverInhibitor::SetOutputWindow(std::function<NativeWindowId()> outputWindow) {
    outputWindow_ = std::move(outputWindow);
}

void ScreenSaverInhibitor::Inhibit() {
    if (inhibited_) return;
    inhibited_ = true;
    SuspendXScreenSaver(true);
    const NativeWindowId id = outputWindow_ ? outputWindow_() : 0;
    // X ids fit 29 bits; anything else is no X window, and 0 says none.
    const uint32_t window = id <= UINT32_MAX ? static_cast<uint32_t>(id) : 0;
    for (auto& service : services_) service->Take(window);
}

void ScreenSaverInhibitor::Allow() {
    if (!inhibited_) return;
    inhibited_ = false;
    SuspendXScreenSaver(false);
    for (auto& service : services_) service->Release();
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
