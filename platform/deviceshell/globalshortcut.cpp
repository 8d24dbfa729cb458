#include "platform/deviceshell/globalshortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
// The same id is sent when binding, looked up in the answer and compared on each activation, so
// all three must use this constant.
const QString kShortcutId = QStringLiteral("side-button");

const std::string kByHand = "bind deviceshell press-button to a key of the desktop instead";

// One shortcut as the portal lists them: its id and its properties.
struct Shortcut {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}): a string, then a map of variants. The order of the fields
// is part of the type.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Must read the fields in exactly the order in which they are written above.
const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

// The macro specializes a Qt template, so it has to stand outside any namespace, and ahead of the
// code that puts a Shortcut into a QVariant.
Q_DECLARE_METATYPE(Shortcut)

namespace platform {

GlobalShortcut::GlobalShortcut(std::function<void()> pressed, std::function<void(const std::string&)> say)
    : m_pressed(std::move(pressed)), m_say(std::move(say))
{
    // QtDBus can marshal only registered types. The list needs its element type as well, and both
    // must be known before BindShortcuts sends one.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
}

QString GlobalShortcut::PreferredTrigger(const SideKey& key)
{
    QStringList parts;
    for (const auto& [bit, name] : {std::pair{SideKey::kControl, "CTRL"}, std::pair{SideKey::kAlt, "ALT"},
                                    std::pair{SideKey::kShift, "SHIFT"}, std::pair{SideKey::kSuper, "LOGO"}})
        if (key.modifiers & bit)
            parts << QLatin1String(name);
    parts << QString::fromStdString(key.name);
    return parts.join(QLatin1Char('+'));
}

void GlobalShortcut::Bind(const std::string& key, const std::string& appId)
{
    m_key = key;
    std::string error;
    const std::optional<SideKey> side = ParseSideKey(key, &error);
    if (!side) {
        m_say(error);
        return;
    }
    m_trigger = PreferredTrigger(*side);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_say("no D-Bus session bus, so no global shortcut is the side button; " + kByHand);
        return;
    }
    // A program outside a sandbox tells the portal which desktop entry it
    // is before anything else; a portal without the registry goes by the
    // program's process instead.
    if (!appId.empty()) {
        QDBusMessage registration = QDBusMessage::createMethodCall(kPortal, kPortalPath, kRegistry, QStringLiteral("Register"));
        registration << QString::fromStdString(appId) << QVariantMap();
        bus.call(registration, QDBus::Block, 5000);
    }
    // Only the portal's own activations press the button.
    bus.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                SLOT(Activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));

    QVariantMap sessionOptions{{QStringLiteral("session_handle_token"), QStringLiteral("deviceshell")}};
    Request(QStringLiteral("CreateSession"), {sessionOptions}, [this](uint response, const QVariantMap& results) {
        m_session = results.value(QStringLiteral("session_handle")).toString();
        if (response != 0 || m_session.isEmpty()) {
            Refused("the desktop opened no global-shortcuts session for the side button");
            return;
        }
        const QList<Shortcut> shortcuts{
            {kShortcutId,
             {{QStringLiteral("description"), QStringLiteral("The device's side button")},
              {QStringLiteral("preferred_trigger"), m_trigger}}}};
        Request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(), QVariantMap()},
                [this](uint response, const QVariantMap& results) {
                    if (response != 0) {
                        Refused("the desktop refused the side button's shortcut");
                        return;
                    }
                    // The triggers the desktop gave, where it says.
                    QString trigger = m_trigger;
                    if (results.contains(QStringLiteral("shortcuts"))) {
                        QList<Shortcut> bound;
                        results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
                        const auto ours = std::find_if(bound.begin(), bound.end(),
                                                       [](const Shortcut& shortcut) { return shortcut.id == kShortcutId; });
                        if (ours == bound.end()) {
                            Refused("the desktop left the side button's shortcut out");
                            return;
                        }
                        const QString described = ours->properties.value(QStringLiteral("trigger_description")).toString();
                        if (!described.isEmpty())
                            trigger = described;
                    }
                    m_say("the side button is the desktop's global shortcut " + trigger.toStdString() + " (asked for " +
                          m_key + ")");
                });
    });
}

// The last argument must be the options map, because the token is added to it; the list may
// therefore not be empty.
void GlobalShortcut::Request(const QString& method, QList<QVariant> arguments,
                             std::function<void(uint, const QVariantMap&)> answered)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The counter gives each request its own token, and so its own object path: deviceshell1, then
    // deviceshell2.
    const QString token = QStringLiteral("deviceshell%1").arg(++m_requests);
    // The request's object is named from this connection's unique name and
    // the token; its Response may come before the call's reply does.
    QString sender = bus.baseService().mid(1);
    // The portal's naming rule drops the leading colon and turns dots into underscores: ":1.42"
    // becomes "1_42", and the path ends in "/request/1_42/deviceshell1".
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    Subscribe(kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    m_answered = std::move(answered);

    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // Copied because m_requestPath may be cleared or belong to the next request by the time the
    // reply arrives.
    const QString asked = m_requestPath;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, asked] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // Without this test, a late reply could cancel the request that followed.
        if (m_requestPath != asked)
            return;  // answered already
        // After a failed call no Response is to be expected, so the subscription and the callback
        // are dropped here.
        if (reply.isError()) {
            Unsubscribe();
            m_answered = nullptr;
            m_say("no desktop portal binds the side button as a global shortcut (" + reply.error().message().toStdString() + "); " + kByHand);
            return;
        }
        // An older portal names the request otherwise; its answer comes there.
        if (reply.value().path() != asked)
            Subscribe(reply.value().path());
    });
}

// Dropping the old subscription first keeps a single request path connected at a time.
void GlobalShortcut::Subscribe(const QString& requestPath)
{
    Unsubscribe();
    m_requestPath = requestPath;
    QDBusConnection::sessionBus().connect(kPortal, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                          SLOT(Response(uint, QVariantMap)));
}

// Disconnecting has to name the same path, interface, signal and slot as the connection did, so
// the path is cleared only afterwards.
void GlobalShortcut::Unsubscribe()
{
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(kPortal, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                             SLOT(Response(uint, QVariantMap)));
    m_requestPath.clear();
}

// Both the path and the callback are cleared before the callback runs, since it may call Request,
// which sets them anew; clearing them afterwards would lose that new request. A further Response
// finds no callback and does nothing.
void GlobalShortcut::Response(uint response, const QVariantMap& results)
{
    Unsubscribe();
    if (auto answered = std::exchange(m_answered, nullptr))
        answered(response, results);
}

void GlobalShortcut::Refused(const std::string& why) { m_say(why + "; " + kByHand); }

// Activations that come before a session exists, or that name another session or shortcut, are
// ignored.
void GlobalShortcut::Activated(const QDBusObjectPath& session, const QString& id, qulonglong /*timestamp*/,
                               const QVariantMap& /*options*/)
{
    if (!m_session.isEmpty() && session.path() == m_session && id == kShortcutId)
        m_pressed();
}

}  // namespace platform
