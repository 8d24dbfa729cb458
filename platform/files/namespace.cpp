/*
 * Translates device paths, which use backslashes and ignore case, into paths on the Linux host,
 * and holds helpers for working on the files behind them. MapPath splits a path and picks its base
 * from the table that CurrentMounts returns; HostPath tries the names as written, then falls back
 * to a walk without regard to case through ResolveNoCase and FindNameNoCase. The table is a
 * snapshot made by one process-wide Mounts object under its mutex, so a caller can go on reading
 * its table while another thread installs a newer one. The rest identifies folders by device and
 * inode, matches wildcards, and makes, renames and cleans up the temporary copies of a move.
 */
#include "platform/base/mutex.h"
#include "platform/base/uniquefd.h"
#include "platform/files/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include "platform/base/device.h"
#include "platform/base/text.h"
#include "platform/files/namespace_internal.h"

namespace platform {

namespace files_internal {
namespace {

constexpr std::wstring_view kDocumentsName = L"My Documents";

// Unset and empty both come back as an empty string. Code that must tell them apart calls getenv
// itself, as Build does for the storage cards.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : std::string();
}

// USER wins over the password database. With neither, the empty result makes RemovableMounts
// report no cards.
std::string UserName()
{
    if (std::string user = Env("USER"); !user.empty())
        return user;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return pw->pw_name;
    return {};
}

void MakeFolders(const std::string& path)
{
    // The search starts at 1 so that the leading slash doesn't yield an empty prefix. "/a/b" makes
    // "/a" first and then, when no slash is left, "/a/b". Folders that already exist merely make
    // mkdir fail, which is ignored.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        mkdir(prefix.c_str(), 0755);
        if (slash == std::string::npos)
            break;
    }
}

// The documents folder as the XDG user-dirs file names it.
std::string XdgDocumentsFolder(const std::string& home)
{
    std::string config = Env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one, so the result doesn't depend on the
    // working directory.
    if (config.empty() || config[0] != '/')
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        // The key itself ends in a quote, so a line holding just the key would pass the test for a
        // closing quote. The length test rejects it; otherwise the length computed below would
        // wrap around.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        // With home "/home/u", the line XDG_DOCUMENTS_DIR="$HOME/Docs" gives "/home/u/Docs". The
        // first well-formed line decides, even when it leads to an empty result.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        // A documents folder set to the home itself means "none".
        if (value.empty() || value[0] != '/' || value == home || value == home + "/")
            return {};
        return value;
    }
    return {};
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[8192];
    // The same descriptor is read again at each refresh, so it has to be rewound first.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::vector<StorageCard> CardsFromFolders(const std::vector<std::string>& folders)
{
    std::vector<StorageCard> cards;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        // Numbers follow the cards kept, not the positions in the list: folders "/a", "" and "/b"
        // become "Storage Card" and "Storage Card2".
        const std::size_t n = cards.size() + 1;
        cards.push_back({n == 1 ? L"Storage Card" : L"Storage Card" + std::to_wstring(n), folder});
    }
    return cards;
}

// Caches the mount table and decides on each request how much to renew: everything after a change
// of the variables it depends on, just the detected cards after a change of the host's mounts,
// otherwise nothing.
class Mounts {
public:
    std::shared_ptr<const MountTable> Current()
    {
        platform::MutexLock lock(m_mu);
        // EnvironmentChanged is asked first so that it records the environment even before a table
        // exists. If none of the variables is set it returns false, and the missing table forces
        // the first build.
        if (EnvironmentChanged() || !m_table) {
            m_table = Build();
        } else if (!m_cardsFromEnv && MountInfoChanged()) {
            // Tables already handed out are read without the lock, so the change goes into a copy
            // that then replaces the pointer.
            auto table = std::make_shared<MountTable>(*m_table);
            table->cards = DetectedCards();
            m_table = table;
        }
        return m_table;
    }

private:
    // The variables the table is built from. Every path asks, so the
    // environment's entries are compared with those seen last (any set,
    // put or unset changes one of them) before each variable is looked up.
    static constexpr const char* kVariables[] = {"PARLEX_HOME",      "XDG_DATA_HOME",   "HOME",
                                                 "PARLEX_DOCUMENTS", "XDG_CONFIG_HOME", "PARLEX_STORAGE_CARDS"};

    bool EnvironmentChanged() PX_REQUIRES(m_mu)
    {
        // Past this point some entry differs. If it belongs to an unrelated variable, the records
        // below are renewed but the result is false and the table stays.
        if (SameEntries())
            return false;
        m_entries.clear();
        for (char** entry = environ; entry && *entry; ++entry)
            m_entries.push_back(*entry);
        bool changed = false;
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            const char* value = std::getenv(kVariables[i]);
            const bool set = value != nullptr;
            if (set != m_set[i] || (set && m_values[i] != value)) {
                m_set[i] = set;
                m_values[i] = set ? value : "";
                changed = true;
            }
            // Stored even when the text is the same, because setting a variable to an equal value
            // can move it, and SameEntries reads through this pointer.
            m_valueAt[i] = value;
        }
        return changed;
    }

    // The same entries as last time, and the values in them unchanged (an
    // entry given by putenv may be written to in place).
    bool SameEntries() const PX_REQUIRES(m_mu)
    {
        std::size_t n = 0;
        for (char** entry = environ; entry && *entry; ++entry, ++n)
            if (n >= m_entries.size() || m_entries[n] != *entry)
                return false;
        // The loop ends with the environment, so entries dropped from its end show up just here.
        if (n != m_entries.size())
            return false;
        // The value pointers may be followed only after the entry list has proved unchanged, since
        // an unset or replaced variable could leave them dangling.
        for (std::size_t i = 0; i < std::size(kVariables); ++i)
            if (m_valueAt[i] && m_values[i] != m_valueAt[i])
                return false;
        return true;
    }

    // Without a usable device home, deviceRoot stays empty, and MapPath then answers device paths
    // with ERROR_PATH_NOT_FOUND. The documents folder comes from PARLEX_DOCUMENTS, then the XDG
    // file, then "Documents" in the user's home.
    std::shared_ptr<const MountTable> Build() PX_REQUIRES(m_mu)
    {
        auto table = std::make_shared<MountTable>();
        const std::string home = DeviceHomePath();
        if (!home.empty() && EnsureDeviceHome(home)) {
            table->deviceRoot = home + "/device";
            mkdir(table->deviceRoot.c_str(), 0755);
        }
        table->documents = Env("PARLEX_DOCUMENTS");
        if (table->documents.empty()) {
            const std::string user = UserHomePath();
            table->documents = XdgDocumentsFolder(user);
            if (table->documents.empty())
                table->documents = user + "/Documents";
        }
        // Names are appended with their own slash, so trailing ones are dropped; the size test
        // keeps a lone "/" intact.
        while (table->documents.size() > 1 && table->documents.back() == '/')
            table->documents.pop_back();
        // The handheld always has its documents folder.
        MakeFolders(table->documents);

        // A variable that is set but empty means no cards and turns detection off; an unset one
        // turns detection on.
        const char* cards = std::getenv("PARLEX_STORAGE_CARDS");
        m_cardsFromEnv = cards != nullptr;
        if (m_cardsFromEnv) {
            std::vector<std::string> folders;
            std::stringstream list(cards);
            for (std::string folder; std::getline(list, folder, ':');)
                folders.push_back(folder);
            table->cards = CardsFromFolders(folders);
        } else {
            table->cards = DetectedCards();
        }
        return table;
    }

    // The host signals a change of its mount table by POLLPRI on an open
    // mountinfo file; reading it again clears the signal.
    bool MountInfoChanged() PX_REQUIRES(m_mu)
    {
        // Without an open file there is no signal to wait for. Reporting a change makes
        // DetectedCards try the open again on the next request.
        if (m_mountInfo < 0)
            return true;
        // The zero timeout makes this a check that never waits, as it runs while the mutex is
        // held.
        pollfd p{m_mountInfo, POLLPRI, 0};
        return poll(&p, 1, 0) > 0;
    }

    std::vector<StorageCard> DetectedCards() PX_REQUIRES(m_mu)
    {
        // Opened once and kept, because the change signal is relative to the last read through
        // this same open file.
        if (m_mountInfo < 0)
            m_mountInfo = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (m_mountInfo < 0)
            return {};
        return CardsFromFolders(RemovableMounts(ReadAll(m_mountInfo), UserName()));
    }

    platform::Mutex m_mu;
    // The pointers of environ as last seen, not owned; they are compared as addresses and not
    // followed.
    std::vector<const char*> m_entries PX_GUARDED_BY(m_mu);
    std::string m_values[std::size(kVariables)] PX_GUARDED_BY(m_mu);
    // Where each value stood in the environment when last looked up, or null when unset; m_values
    // holds the copy to compare with.
    const char* m_valueAt[std::size(kVariables)] PX_GUARDED_BY(m_mu) = {};
    bool m_set[std::size(kVariables)] PX_GUARDED_BY(m_mu) = {};
    std::shared_ptr<const MountTable> m_table PX_GUARDED_BY(m_mu);
    bool m_cardsFromEnv PX_GUARDED_BY(m_mu) = false;
    int m_mountInfo PX_GUARDED_BY(m_mu) = -1;
};

std::string Unescape(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the number within one byte. "\040" gives 0 * 64 + 4 * 8
        // + 0 = 32, a space. A backslash with fewer than three characters after it is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<const MountTable> CurrentMounts()
{
    // Created on first use and never deleted, so it still works for code that runs during process
    // exit.
    static Mounts* mounts = new Mounts;
    return mounts->Current();
}

std::string MappedPath::Literal() const
{
    // Adding up the sizes first lets the string be built with one allocation.
    std::size_t size = base.size();
    for (const std::string& name : names)
        size += 1 + name.size();
    std::string host;
    host.reserve(size);
    host += base;
    for (const std::string& name : names) {
        host += '/';
        host += name;
    }
    return host;
}

std::string MappedPath::LiteralParent() const
{
    std::string host = base;
    // Writing i + 1 < size rather than subtracting keeps an empty list from wrapping around; the
    // result is then the base alone.
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        host += '/' + names[i];
    return host;
}

DWORD MapPath(std::wstring_view path, MappedPath& out)
{
    out = MappedPath{};
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    // Anything not starting with a backslash is a host path, taken whole: it gets no names, no
    // length limit and no mount lookup.
    if (path[0] != L'\\') {
        out.base = ToUtf8(path);
        return ERROR_SUCCESS;
    }
    if (path.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;

    std::vector<std::wstring_view> names;
    names.reserve(8);
    // Start may equal the size, so a trailing separator yields one last empty name. Empty names
    // are dropped, which makes "\a\\b\" the same as "\a\b".
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = start;
        while (end < path.size() && path[end] != L'\\' && path[end] != L'/')
            ++end;
        const std::wstring_view name = path.substr(start, end - start);
        // Dot names are refused rather than resolved, so the joined host path can't step above its
        // base by "..".
        if (name == L"." || name == L"..")
            return ERROR_INVALID_NAME;
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }

    const auto mounts = CurrentMounts();
    if (mounts->deviceRoot.empty())
        return ERROR_PATH_NOT_FOUND;
    out.base = mounts->deviceRoot;
    // Counts the leading names used up by the mount. "\Storage Card\x" becomes the card's folder
    // with name "x", while an unknown first name, as in "\Temp\x", stays below the device root
    // with both names. The documents folder is tested before the cards.
    std::size_t first = 0;
    if (names.empty()) {
        out.isDeviceRoot = true;
    } else if (EqualsNoCase(names[0], kDocumentsName)) {
        out.base = mounts->documents;
        first = 1;
    } else {
        for (const StorageCard& card : mounts->cards) {
            if (EqualsNoCase(names[0], card.name)) {
                out.base = card.hostPath;
                first = 1;
                break;
            }
        }
    }
    out.names.reserve(names.size() - first);
    for (std::size_t i = first; i < names.size(); ++i)
        out.names.push_back(ToUtf8(names[i]));
    return ERROR_SUCCESS;
}

bool FindNameNoCase(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    const std::wstring wanted = FromUtf8(name);
    bool matched = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        // The search goes on after a match that differs in case, since an exact one may follow;
        // without an exact one, the last match read is used.
        if (EqualsNoCase(FromUtf8(candidate), wanted)) {
            found = candidate;
            matched = true;
            // A name that matches exactly wins over one that differs in case.
            if (candidate == name)
                break;
        }
    }
    closedir(dir);
    return matched;
}

bool ResolveNoCase(const MappedPath& path, std::size_t count, std::string& host)
{
    host = path.base;
    struct stat st;
    for (std::size_t i = 0; i < count; ++i) {
        std::string next = host + '/' + path.names[i];
        // Trying the name as written first avoids reading the folder in the common case. lstat
        // also accepts a symbolic link whose target is missing. With a count of 0 the base is
        // returned without checking that it exists.
        if (lstat(next.c_str(), &st) != 0) {
            std::string found;
            if (!FindNameNoCase(host, path.names[i], found))
                return false;
            next = host + '/' + found;
        }
        host = std::move(next);
    }
    return true;
}

DWORD NotFoundError(const MappedPath& path)
{
    if (path.names.empty())
        return ERROR_PATH_NOT_FOUND;
    std::string parent;
    struct stat st;
    // With "\a\b", a missing "a", or an "a" that is a file, gives ERROR_PATH_NOT_FOUND; a missing
    // "b" in an existing folder gives ERROR_FILE_NOT_FOUND.
    if (ResolveNoCase(path, path.names.size() - 1, parent) && stat(parent.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

FILETIME FileTimeFromTimespec(const timespec& ts)
{
    // 100-nanosecond intervals since 1 January 1601.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ULL) * 10000000ULL +
                            static_cast<ULONGLONG>(ts.tv_nsec) / 100;
    // The low half comes first. The start of 1970 is 116444736000000000 ticks, and a negative
    // tv_sec wraps back to the right sum for times since 1601.
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void RemoveLeftOverCopy(int folder, const char* name)
{
    // O_NONBLOCK keeps the open from hanging on a pipe of that name, and O_NOFOLLOW refuses a
    // symbolic link. Getting the lock without waiting shows that no mover holds it, and it is
    // still held while the name is removed.
    const UniqueFd copy(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (copy && fstat(copy.get(), &st) == 0 && S_ISREG(st.st_mode) && flock(copy.get(), LOCK_EX | LOCK_NB) == 0)
        unlinkat(folder, name, 0);
}


namespace {

// The process's file-creation mask, read without changing it (umask()
// would, for a moment, for every thread).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

}  // namespace

// A new file in the folder under a name of kCopyInTheMaking, locked for as
// long as it stays open; its path in *path.
UniqueFd MakeCopyInTheMaking(const std::string& folder, std::string* path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        // mkostemp overwrites the six X characters in place, so they must end the name and the
        // string must be writable.
        std::string name = folder + '/' + std::string(kCopyInTheMaking) + "XXXXXX";
        UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
        if (!fd)
            return fd;
        // A listing may have taken this new name for a left-over before the
        // lock: then it is gone, and another name is tried.
        struct stat st;
        // A file deleted between its creation and the lock is still open but has a link count of
        // 0.
        if (flock(fd.get(), LOCK_EX) == 0 && fstat(fd.get(), &st) == 0 && st.st_nlink > 0) {
            // mkostemp creates the file for its owner alone. With a mask of 022 this widens it to
            // 0644, as for an ordinary new file.
            fchmod(fd.get(), 0666 & ~CurrentUmask());
            *path = std::move(name);
            return fd;
        }
    }
    errno = EEXIST;
    return UniqueFd();
}

// rename that never replaces: RENAME_NOREPLACE where the file system has it,
// else a hard link (files) or a checked rename.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These errors say that the flag isn't supported here. Others, EEXIST among them, are the real
    // answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    struct stat st;
    if (lstat(to.c_str(), &st) == 0)
        return EEXIST;
    // The link is made before the old name is removed, so the file has a name throughout. Folders,
    // and files that can't be linked, go on to the rename.
    if (lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& folder)
{
    // Syncing a file doesn't by itself make its folder entry durable, hence the sync of the
    // folder. A failure is not reported.
    if (const UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        fsync(dir.get());
}

}  // namespace files_internal

using namespace files_internal;

std::string HostPath(std::wstring_view path, PathUse use, DWORD* error)
{
    DWORD ignored;
    DWORD& err = error ? *error : ignored;
    MappedPath mapped;
    if ((err = MapPath(path, mapped)) != ERROR_SUCCESS)
        return {};
    const std::string literal = mapped.Literal();
    struct stat st;
    // An exact spelling wins and saves reading folders. Host paths and mount roots have no names
    // and are returned even when nothing exists there.
    if (mapped.names.empty() || lstat(literal.c_str(), &st) == 0)
        return literal;
    std::string host;
    if (use == PathUse::Existing) {
        if (ResolveNoCase(mapped, mapped.names.size(), host))
            return host;
        err = NotFoundError(mapped);
        return {};
    }
    // For uses other than Existing just the folder must exist. The last name takes the spelling of
    // an entry that differs in case, or stays as given, so that a new file can be created under
    // it.
    if (!ResolveNoCase(mapped, mapped.names.size() - 1, host)) {
        err = ERROR_PATH_NOT_FOUND;
        return {};
    }
    std::string found;
    return host + '/' + (FindNameNoCase(host, mapped.names.back(), found) ? found : mapped.names.back());
}

std::vector<StorageCard> StorageCards() { return CurrentMounts()->cards; }

std::string DeviceRootHostPath() { return CurrentMounts()->deviceRoot; }

std::string DocumentsHostPath() { return CurrentMounts()->documents; }

// Accepts just direct children of the two parents: for user "u", "/media/u/USB" counts and
// "/media/u/USB/x" doesn't. The order of the text is kept, and it decides the card numbers.
std::vector<std::string> RemovableMounts(std::string_view mountinfo, std::string_view user)
{
    std::vector<std::string> folders;
    if (user.empty())
        return folders;
    const std::string parents[] = {"/media/" + std::string(user), "/run/media/" + std::string(user)};
    std::istringstream in{std::string(mountinfo)};
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point))
            continue;
        // Unescaped after the split, since a space in a mount point would otherwise end the field
        // early.
        point = Unescape(point);
        const std::size_t slash = point.rfind('/');
        if (slash == std::string::npos || slash + 1 == point.size())
            continue;
        const std::string folder = point.substr(0, slash);
        bool removable = false;
        for (const std::string& p : parents)
            removable = removable || folder == p;
        if (!removable)
            continue;
        // A mount point can be listed more than once when mounts are stacked on it, but it must
        // become one card.
        bool seen = false;
        for (const std::string& f : folders)
            seen = seen || f == point;
        if (!seen)
            folders.push_back(point);
    }
    return folders;
}

namespace {

FolderId IdOf(const struct stat& st)
{
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

}  // namespace

bool GetFolderId(std::wstring_view path, FolderId& id)
{
    const std::string host = HostPath(path, PathUse::Existing, nullptr);
    struct stat st;
    // stat follows symbolic links, so different paths to one folder get the same id. The type
    // check is needed because HostPath doesn't verify host paths; id is left alone on failure.
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    id = IdOf(st);
    return true;
}

std::vector<FolderId> FolderAndAncestors(std::wstring_view path)
{
    const std::string host = HostPath(path, PathUse::Existing, nullptr);
    // Resolving links first means that cutting off the last name gives the true parent. "/a/b"
    // yields the ids of "/a/b", "/a" and "/", in that order.
    char* real = host.empty() ? nullptr : realpath(host.c_str(), nullptr);
    if (!real)
        return {};
    std::string folder(real);
    std::free(real);
    std::vector<FolderId> lineage;
    for (;;) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return lineage;
        lineage.push_back(IdOf(st));
        if (folder == "/")
            return lineage;
        const std::size_t slash = folder.rfind('/');
        // A slash at position 0 means the parent is the root, which cutting would turn into an
        // empty string.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

bool MatchesPattern(std::wstring_view pattern, std::wstring_view name)
{
    // Taken as "*" so that names without a dot match too.
    if (pattern == L"*.*")
        pattern = L"*";
    // Iterative glob with one backtrack point for the last "*".
    std::size_t p = 0, n = 0, starP = std::wstring_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::wstring_view::npos) {
            // On a mismatch the last star swallows one more character and matching resumes after
            // it. "*ab" against "aab" fails at the second "a", restarts with the star holding the
            // first, and then matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing; anything else left means the name was too short.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

}  // namespace platform
