// Folder listings: FindFirstFileExW, FindNextFileW, FindClose.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <set>

#include "platform/base/handletable.h"
#include "platform/base/mutex.h"
#include "platform/base/text.h"
#include "platform/files/files.h"
#include "platform/files/namespace_internal.h"

using namespace platform;
using namespace platform::files_internal;

namespace {

struct FindHandle {
    DIR* dir = nullptr;
    std::wstring pattern;
    bool directoriesOnly = false;
    std::string folder;                    // the host folder listed
    std::deque<WIN32_FIND_DATAW> pending;  // entries decided up front (mounts, an exact name)
    std::vector<std::wstring> shadowed;    // names in "\" that a mount hides
    std::size_t folderPathLength = 0;      // a device path's characters before the entry's name

    ~FindHandle()
    {
        if (dir)
            closedir(dir);
    }
};

HandleTable<FindHandle> g_handles;

// Why the device cannot reach an entry of a host folder, or null when it
// can. A "\" in a host name would be read as a separator: the name would
// lead to another file.
const char* WhyUnreachable(const FindHandle& handle, std::wstring_view name)
{
    if (name.find(L'\\') != std::wstring_view::npos)
        return "its name holds \"\\\", which the device reads between names; rename it to use it here";
    if (handle.folderPathLength != 0 && handle.folderPathLength + name.size() >= MAX_PATH)
        return "its path on the device would be 260 characters or longer; give it a shorter name to use it here";
    return nullptr;
}

platform::Mutex g_leftOutMutex;
std::set<std::string> g_leftOutSaid PX_GUARDED_BY(g_leftOutMutex);

// Says once a process which host file a listing leaves out, and why.
void SayLeftOut(const std::string& hostPath, const char* why)
{
    {
        platform::MutexLock lock(g_leftOutMutex);
        if (!g_leftOutSaid.insert(hostPath).second)
            return;
    }
    std::fprintf(stderr, "%s: \"%s\" is not listed: %s\n", program_invocation_short_name, hostPath.c_str(), why);
}

FindHandle* LiveHandle(HANDLE h) { return g_handles.Find(h); }

bool Fill(const struct stat& st, std::wstring_view name, DWORD extraAttributes, WIN32_FIND_DATAW& data)
{
    if (name.size() >= MAX_PATH)
        return false;
    std::memset(&data, 0, sizeof data);
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == L'.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    data.dwFileAttributes = attributes | extraAttributes;
    data.ftCreationTime = FileTimeFromTimespec(st.st_ctim);
    data.ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
    data.ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        const auto size = static_cast<ULONGLONG>(st.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(data.cFileName, name.data(), name.size() * sizeof(wchar_t));
    data.cFileName[name.size()] = L'\0';
    return true;
}

// The mounts that "\" shows, as directories; cards carry the temporary mark.
void AddMountEntries(FindHandle& handle)
{
    const auto mounts = CurrentMounts();
    struct Entry {
        std::wstring name;
        std::string host;
        DWORD extra;
    };
    std::vector<Entry> entries{{L"My Documents", mounts->documents, 0}};
    for (const StorageCard& card : mounts->cards)
        entries.push_back({card.name, card.hostPath, FILE_ATTRIBUTE_TEMPORARY});
    for (const Entry& entry : entries) {
        handle.shadowed.push_back(entry.name);
        struct stat st;
        if (!MatchesPattern(handle.pattern, entry.name) || stat(entry.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        WIN32_FIND_DATAW data;
        if (Fill(st, entry.name, entry.extra, data))
            handle.pending.push_back(data);
    }
}

bool NextFromFolder(FindHandle& handle, WIN32_FIND_DATAW& data)
{
    if (!handle.dir)
        return false;
    while (const dirent* entry = readdir(handle.dir)) {
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..")
            continue;
        if (raw.starts_with(kCopyInTheMaking)) {
            RemoveLeftOverCopy(dirfd(handle.dir), entry->d_name);
            continue;
        }
        if (handle.directoriesOnly && entry->d_type != DT_DIR && entry->d_type != DT_LNK &&
            entry->d_type != DT_UNKNOWN)
            continue;
        const std::wstring name = FromUtf8(raw);
        if (!MatchesPattern(handle.pattern, name))
            continue;
        bool hidden = false;
        for (const std::wstring& mount : handle.shadowed)
            hidden = hidden || EqualsNoCase(mount, name);
        if (hidden)
            continue;
        struct stat st;
        if (fstatat(dirfd(handle.dir), entry->d_name, &st, 0) != 0)
            continue;  // a dangling link, or gone since it was listed
        if (handle.directoriesOnly && !S_ISDIR(st.st_mode))
            continue;
        if (const char* why = WhyUnreachable(handle, name)) {
            SayLeftOut(handle.folder + '/' + std::string(raw), why);
            continue;
        }
        if (Fill(st, name, 0, data))
            return true;
    }
    return false;
}

bool Next(FindHandle& handle, WIN32_FIND_DATAW& data)
{
    if (!handle.pending.empty()) {
        data = handle.pending.front();
        handle.pending.pop_front();
        return true;
    }
    return NextFromFolder(handle, data);
}

// Where a search looks and what for: the host folder, and the pattern kept
// in the handle. A device path's last name is the pattern and the rest is
// resolved without regard to case; a path naming a mount is looked for among
// the entries of "\".
DWORD SearchFolder(LPCWSTR fileName, MappedPath& mapped, FindHandle& handle, std::string& folder)
{
    if (fileName[0] != L'\\') {
        const std::string host = mapped.base;
        const std::size_t slash = host.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
        handle.pattern = FromUtf8(slash == std::string::npos ? host : host.substr(slash + 1));
        return handle.pattern.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }
    if (mapped.isDeviceRoot)
        return ERROR_FILE_NOT_FOUND;  // "\" itself is no entry
    if (mapped.names.empty()) {
        // The path names a mount: it is listed as an entry of "\".
        const std::wstring_view path(fileName);
        handle.pattern = path.substr(path.find_last_of(L"\\/") + 1);
        if (handle.pattern.empty())
            handle.pattern = path.substr(1, path.find_first_of(L"\\/", 1) - 1);
        mapped.isDeviceRoot = true;
        mapped.base = CurrentMounts()->deviceRoot;
    } else {
        handle.pattern = FromUtf8(mapped.names.back());
        mapped.names.pop_back();
        mapped.isDeviceRoot = mapped.names.empty() && mapped.base == CurrentMounts()->deviceRoot;
    }
    if (!ResolveNoCase(mapped, mapped.names.size(), folder))
        return ERROR_PATH_NOT_FOUND;
    return handle.pattern.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

// Fills the handle's first entries: the mounts of "\" (listMounts), an
// exact name found without listing, or else the folder opened for listing.
DWORD StartListing(FindHandle& handle, const std::string& folder, bool listMounts)
{
    if (listMounts)
        AddMountEntries(handle);
    const bool exactName = handle.pattern.find_first_of(L"*?") == std::wstring::npos;
    if (exactName && !handle.pending.empty())
        return ERROR_SUCCESS;  // the name is a mount's
    struct stat st;
    if (exactName && stat((folder + '/' + ToUtf8(handle.pattern)).c_str(), &st) == 0) {
        // The common case of an existing exact name needs no listing.
        WIN32_FIND_DATAW data;
        if ((!handle.directoriesOnly || S_ISDIR(st.st_mode)) && !WhyUnreachable(handle, handle.pattern) &&
            Fill(st, handle.pattern, 0, data))
            handle.pending.push_back(data);
        return ERROR_SUCCESS;
    }
    handle.folder = folder;
    handle.dir = opendir(folder.c_str());
    if (!handle.dir && handle.pending.empty())
        return errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

}  // namespace

HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD /*dwAdditionalFlags*/)
{
    if (!lpFileName || !lpFindFileData || fInfoLevelId != FindExInfoStandard || lpSearchFilter ||
        (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    MappedPath mapped;
    DWORD error = MapPath(lpFileName, mapped);
    auto handle = std::make_unique<FindHandle>();
    handle->directoriesOnly = fSearchOp == FindExSearchLimitToDirectories;
    std::string folder;
    if (error == ERROR_SUCCESS)
        error = SearchFolder(lpFileName, mapped, *handle, folder);
    if (lpFileName[0] == L'\\') {
        const std::wstring_view path(lpFileName);
        handle->folderPathLength = path.find_last_of(L"\\/") + 1;
    }
    if (error == ERROR_SUCCESS)
        error = StartListing(*handle, folder, mapped.isDeviceRoot && lpFileName[0] == L'\\');
    if (error == ERROR_SUCCESS && !Next(*handle, *static_cast<WIN32_FIND_DATAW*>(lpFindFileData)))
        error = ERROR_FILE_NOT_FOUND;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return g_handles.Add(std::move(handle));
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, WIN32_FIND_DATAW* lpFindFileData)
{
    return FindFirstFileExW(lpFileName, FindExInfoStandard, lpFindFileData, FindExSearchNameMatch, nullptr, 0);
}

BOOL FindNextFileW(HANDLE hFindFile, WIN32_FIND_DATAW* lpFindFileData)
{
    FindHandle* handle = LiveHandle(hFindFile);
    if (!handle || !lpFindFileData) {
        SetLastError(handle ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!Next(*handle, *lpFindFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile)
{
    if (!g_handles.Remove(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
