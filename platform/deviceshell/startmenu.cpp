/*
 * Opens the Start menu when a program of the same user calls WindowsKey on the session bus.
 * OfferStartMenu publishes the answering object and claims the bus name; calls then arrive through
 * the event loop.
 */
#include "platform/deviceshell/startmenu.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QTimer>

#include <unistd.h>

#include "platform/classlib/classlib.h"
#include "platform/windows/windows.h"

namespace platform {

namespace {

class StartMenuAnswer : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"WindowsKey\"/></interface>")
            .arg(QString::fromLatin1(kDeviceShellBusName));
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // False leaves the call to Qt, which answers it with an error.
        if (message.interface() != QLatin1String(kDeviceShellBusName) || message.member() != QLatin1String("WindowsKey"))
            return false;
        // The user's own session; any other caller is turned away all the same.
        const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
        if (!uid.isValid() || uid.value() != getuid()) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("another user")));
            return true;
        }
        // Replies first and opens the menu from the event loop, so the caller does not wait for
        // the menu.
        connection.send(message.createReply());
        QTimer::singleShot(0, [] { OpenStartMenu(nullptr); });
        return true;
    }
};

}  // namespace

bool OfferStartMenu()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Static because the bus keeps the pointer after this function returns.
    static StartMenuAnswer answer;
    if (!bus.registerVirtualObject(QString::fromLatin1(kDeviceShellBusPath), &answer))
        return false;
    return bus.registerService(QString::fromLatin1(kDeviceShellBusName));
}

}  // namespace platform
