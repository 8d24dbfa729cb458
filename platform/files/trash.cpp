#include "platform/files/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/files/files.h"
#include "platform/files/namespace_internal.h"

namespace platform {

namespace {

// The trash keeps the file's name; its .trashinfo is in the trash's info
// folder beside its files folder, under the same name.
std::string InfoPathOf(const std::string& trashedPath)
{
    const std::size_t slash = trashedPath.rfind('/');
    const std::string filesFolder = trashedPath.substr(0, slash);
    const std::string trash = filesFolder.substr(0, filesFolder.rfind('/'));
    return trash + "/info" + trashedPath.substr(slash) + ".trashinfo";
}

// Qt's move to the trash tries one new name after another for the
// .trashinfo for as long as none can be made, which never ends where none
// can: a name too long for "-NNNN.trashinfo" to follow it, a read-only or
// full volume, a folder the user may not change. Those are refused first.
bool TrashCanTakeIt(const std::string& host)
{
    const std::size_t slash = host.rfind('/');
    const std::string folder = slash == 0 ? "/" : host.substr(0, slash);
    const std::size_t name = host.size() - slash - 1;
    if (name + std::strlen("-0000.trashinfo") > NAME_MAX)
        return false;
    struct statvfs volume {};
    if (access(folder.c_str(), W_OK) != 0 || statvfs(folder.c_str(), &volume) != 0)
        return false;
    return (volume.f_flag & ST_RDONLY) == 0 && volume.f_bavail > 0 && volume.f_favail > 0;
}

// The home trash with its two folders, made for the user alone where
// missing; false where one of them cannot be a folder.
bool HomeTrashReady()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    const std::string trash = data.toStdString() + "/Trash";
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"}) {
        struct stat st {};
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

}  // namespace

bool TrashCanTake(std::wstring_view path)
{
    DWORD error = ERROR_SUCCESS;
    const std::string host = HostPath(path, PathUse::Existing, &error);
    return !host.empty() && HomeTrashReady() && TrashCanTakeIt(host);
}

DWORD MoveToTrash(std::wstring_view path, TrashedFile* trashed)
{
    DWORD error = ERROR_SUCCESS;
    const std::string host = HostPath(path, PathUse::Existing, &error);
    if (host.empty())
        return error;
    // Qt, finding no home trash, would put the file in a "files" folder of
    // the current folder and its .trashinfo in an "info" one: the home
    // trash is made first (its data folder too, as the XDG rules ask of a
    // missing one), and where it cannot be, nothing goes to any trash.
    if (!HomeTrashReady() || !TrashCanTakeIt(host))
        return ERROR_ACCESS_DENIED;
    QString inTrash;
    if (!QFile::moveToTrash(QString::fromStdString(host), &inTrash))
        return access(host.c_str(), F_OK) == 0 ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (!QFileInfo(inTrash).isAbsolute()) {
        // No trash was found after all: the file goes back.
        files_internal::RenameNoReplace(inTrash.toStdString(), host);
        return ERROR_ACCESS_DENIED;
    }
    trashed->hostPath = inTrash.toStdString();
    trashed->infoPath = InfoPathOf(trashed->hostPath);
    return ERROR_SUCCESS;
}

DWORD RestoreFromTrash(const TrashedFile& trashed, std::wstring_view path)
{
    DWORD error = ERROR_SUCCESS;
    const std::string host = HostPath(path, PathUse::Create, &error);
    if (host.empty())
        return error;
    if (const int err = files_internal::RenameNoReplace(trashed.hostPath, host); err != 0)
        return Win32ErrorFromErrno(err);
    files_internal::SyncFolder(host.substr(0, host.rfind('/')));
    unlink(trashed.infoPath.c_str());
    return ERROR_SUCCESS;
}

}  // namespace platform
