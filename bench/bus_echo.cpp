// The other end of the bare D-Bus round trip: answers each Ping signal with
// a Pong signal.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

// Each Ping delivered by the event loop runs the slot, which sends the same number back in a Pong,
// so an answer can be matched to its question.
class Echo : public QObject {
    Q_OBJECT
public slots:
    void ping(qlonglong n)
    {
        QDBusMessage pong = QDBusMessage::createSignal(QStringLiteral("/org/handheld/Bench"),
                                                       QStringLiteral("org.handheld.Bench"), QStringLiteral("Pong"));
        pong << n;
        QDBusConnection::sessionBus().send(pong);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Echo echo;
    // The empty service name accepts Ping from any sender; its argument must be a 64-bit integer
    // to fit the slot.
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/handheld/Bench"),
                                          QStringLiteral("org.handheld.Bench"), QStringLiteral("Ping"), &echo,
                                          SLOT(ping(qlonglong)));
    // Claimed only after subscribing, so whoever waits for this name finds Ping already listened
    // for.
    QDBusConnection::sessionBus().registerService(QStringLiteral("org.handheld.BenchEcho"));
    return app.exec();
}

#include "bus_echo.moc"
