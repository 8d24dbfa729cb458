// The side button bound through the desktop's global shortcuts, where no X
// grab can take a key (a Wayland session): the xdg-desktop-portal
// GlobalShortcuts interface on the session bus. A session is created, one
// shortcut bound in it with the preferred trigger, and each activation of
// that shortcut is a press. The desktop may let the user confirm or change
// the trigger; it keeps the binding for the next session.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

#include "platform/deviceshell/sidekey.h"

namespace platform {

class GlobalShortcut : public QObject {
    Q_OBJECT

public:
    // pressed: each activation; say: one line, once the desktop has
    // answered (bound, refused, or no portal).
    GlobalShortcut(std::function<void()> pressed, std::function<void(const std::string&)> say);

    // key: as HostButton takes it ("Pause", "Ctrl+Shift+R"). appId: the
    // desktop entry the desktop names the shortcut's program by, or empty.
    void Bind(const std::string& key, const std::string& appId);

    // The portal's trigger for the side button's key ("CTRL+SHIFT+R").
    static QString PreferredTrigger(const SideKey& key);

private slots:
    void Response(uint response, const QVariantMap& results);
    void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

private:
    // Calls a portal method whose answer comes as the Response signal of a
    // request object; that signal is subscribed to before the call.
    void Request(const QString& method, QList<QVariant> arguments, std::function<void(uint, const QVariantMap&)> answered);
    void Refused(const std::string& why);
    void Subscribe(const QString& requestPath);
    void Unsubscribe();

    std::function<void()> m_pressed;
    std::function<void(const std::string&)> m_say;
    std::string m_key;
    QString m_trigger;
    QString m_session;
    QString m_requestPath;  // the request being waited for
    std::function<void(uint, const QVariantMap&)> m_answered;
    int m_requests = 0;
};

}  // namespace platform
