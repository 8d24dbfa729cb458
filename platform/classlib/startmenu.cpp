// The device's Start menu: the shortcuts in "\Windows\Start Menu\Programs"
// in a menu where the pointer is; the one chosen is started. A program with
// a device screen opens it itself, as a popup of its screen (on Wayland no
// other program could place one there); the device shell opens it for the
// programs without one.
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/classlib/classlib.h"
#include "platform/classlib/internal.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"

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

}  // namespace

void OpenStartMenu(QWidget* over)
{
    auto* menu = new QMenu(over);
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
    if (!over && QGuiApplication::platformName() == QLatin1String("wayland"))
        std::fprintf(stderr, "%s: on Wayland the desktop places the Start menu of a program without a screen "
                             "(under X11 it opens at the pointer)\n",
                     program_invocation_short_name);
    menu->popup(QCursor::pos());
    menu->activateWindow();
}

}  // namespace platform
