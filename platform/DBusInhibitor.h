#pragma once
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <array>
#include <cstddef>
#include <cstdint>

class QDBusMessage;

namespace selbrin {

// Where and how one D-Bus service is asked to keep the machine from going idle.
struct InhibitService {
    QDBusConnection::BusType bus;
    // The names it may go by, in order; the next is asked where the one before does not answer.
    std::array<const char*, 2> names;
    const char* path;
    const char* interface;
    // The arguments of its Inhibit, given the X id of the window that is shown.
    QVariantList (*arguments)(uint32_t window);
    // The call that hands a hold back with the cookie Inhibit gave; none where Inhibit gives a
    // file descriptor instead, held open for as long as the hold lasts.
    const char* release;
};

// One service's hold, taken and handed back without ever waiting for the service: every call
// is asynchronous, and an answer that comes once the hold is no longer wanted (after Release,
// or for an earlier Take) is handed back as it comes. Every hold is the connection's: a program
// that dies leaves none behind.
class DBusInhibitor : public QObject {
public:
    explicit DBusInhibitor(const InhibitService& service);
    ~DBusInhibitor() override;

    void Take(uint32_t window);
    void Release();

private:
    void Ask(std::size_t nameIndex, uint32_t window);
    void Answered(const QDBusMessage& reply, std::size_t nameIndex, uint64_t generation, uint32_t window);
    void HandBack(const QString& name, uint32_t cookie) const;
    QDBusConnection Bus() const;

    const InhibitService& service_;
    bool wanted_ = false;
    uint64_t generation_ = 0;  // one for each Take: tells an earlier Take's answer apart
    // The hold, once answered: a cookie from the service that answered, or a descriptor.
    bool holding_ = false;
    QString holder_;
    uint32_t cookie_ = 0;
    QDBusUnixFileDescriptor descriptor_;
};

}  // namespace selbrin
