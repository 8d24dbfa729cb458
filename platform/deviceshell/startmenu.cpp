#include "platform/deviceshell/startmenu.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QTimer>

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"
#include "platform/windows/windows.h"

namespace platform {

namespace {

const std::wstring kProgramsFolder = L"\\Windows\\Start Menu\\Programs";

// The shortcuts' names without ".lnk", in order.
std::vector<std::wstring> Shortcuts()
{
    std::vector<std::wstring> names;
    const std::string folder = HostPath(kProgramsFolder, PathUse::Existing, nullptr);
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lnk") == 0)
            names.push_back(FromUtf8(name.substr(0, name.size() - 4)));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void ShowStartMenu()
{
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::vector<std::wstring> names = Shortcuts();
    if (names.empty())
        menu->addAction(QStringLiteral("(no programs)"))->setEnabled(false);
    for (const std::wstring& name : names) {
        QObject::connect(menu->addAction(QString::fromStdWString(name)), &QAction::triggered, [name] {
            const std::wstring shortcut = kProgramsFolder + L"\\" + name + L".lnk";
            SHELLEXECUTEINFOW execute{};
            execute.cbSize = sizeof execute;
            execute.lpVerb = L"Open";
            execute.lpFile = shortcut.c_str();
            execute.nShow = SW_SHOW;
            ShellExecuteExW(&execute);
        });
    }
    menu->popup(QCursor::pos());
    menu->activateWindow();
}

class StartMenuAnswer : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"WindowsKey\"/></interface>")
            .arg(QString::fromLatin1(kDeviceShellBusName));
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(kDeviceShellBusName) || message.member() != QLatin1String("WindowsKey"))
            return false;
        // The user's own session; any other caller is turned away all the same.
        const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
        if (!uid.isValid() || uid.value() != getuid()) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("another user")));
            return true;
        }
        connection.send(message.createReply());
        QTimer::singleShot(0, &ShowStartMenu);
        return true;
    }
};

}  // namespace

bool OfferStartMenu()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    static StartMenuAnswer answer;
    if (!bus.registerVirtualObject(QString::fromLatin1(kDeviceShellBusPath), &answer))
        return false;
    return bus.registerService(QString::fromLatin1(kDeviceShellBusName));
}

}  // namespace platform
