#include "platform/DBusInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace selbrin {

namespace {

// Qt's default, the bus library's 25 seconds. Nothing waits for an answer; a longer wait only
// lets a slow service's late answer still be seen, and handed back, rather than lost with the
// hold it stands for still taken.
constexpr int kCallTimeoutMs = -1;

QDBusMessage MethodCall(const QString& name, const InhibitService& service, const char* method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(service.path), QString::fromLatin1(service.interface), QString::fromLatin1(method));
    // Only a service that runs is asked: a movie shown must not start one in a session that
    // chose to run none.
    call.setAutoStartService(false);
    return call;
}

}  // namespace

DBusInhibitor::DBusInhibitor(const InhibitService& service) : service_(service) {}

DBusInhibitor::~DBusInhibitor() { Release(); }

QDBusConnection DBusInhibitor::Bus() const {
    return service_.bus == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

void DBusInhibitor::Take(uint32_t window) {
    if (wanted_) return;
    wanted_ = true;
    ++generation_;
    Ask(0, window);
}

void DBusInhibitor::Release() {
    if (!wanted_) return;
    wanted_ = false;
    if (!holding_) return;
    holding_ = false;
    if (service_.release) HandBack(holder_, cookie_);
    descriptor_ = QDBusUnixFileDescriptor();  // the last copy closed: the hold ends
}

void DBusInhibitor::Ask(std::size_t nameIndex, uint32_t window) {
    QDBusConnection bus = Bus();
    if (!bus.isConnected()) return;
    QDBusMessage call = MethodCall(QString::fromLatin1(service_.names[nameIndex]), service_, "Inhibit");
    call.setArguments(service_.arguments(window));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameIndex, generation = generation_, window](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                Answered(w->reply(), nameIndex, generation, window);
            });
}

void DBusInhibitor::Answered(const QDBusMessage& reply, std::size_t nameIndex, uint64_t generation, uint32_t window) {
    const bool wanted = wanted_ && generation == generation_;
    const QString name = QString::fromLatin1(service_.names[nameIndex]);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Not offered under this name (or it refused): the next one, while still wanted.
        const std::size_t next = nameIndex + 1;
        if (wanted && next < service_.names.size() && service_.names[next]) Ask(next, window);
        return;
    }
    const QVariantList values = reply.arguments();
    if (service_.release) {
        if (reply.signature() != QLatin1String("u")) return;
        const uint32_t cookie = values.at(0).toUInt();
        if (!wanted) {
            HandBack(name, cookie);
            return;
        }
        holder_ = name;
        cookie_ = cookie;
        holding_ = true;
    } else {
        // Not kept where not wanted: the descriptor closes with the answer, and the hold ends.
        if (reply.signature() != QLatin1String("h") || !wanted) return;
        descriptor_ = values.at(0).value<QDBusUnixFileDescriptor>();
        holding_ = descriptor_.isValid();
    }
}

void DBusInhibitor::HandBack(const QString& name, uint32_t cookie) const {
    QDBusMessage call = MethodCall(name, service_, service_.release);
    call << cookie;
    Bus().asyncCall(call, kCallTimeoutMs);  // sent now; the answer says nothing
}

}  // namespace selbrin
