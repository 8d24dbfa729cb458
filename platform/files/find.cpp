// Folder listings: FindFirstFileExW, FindNextFileW, FindClose.

#include <cstring>
#include <deque>
#include <dirent.h>

#include "platform/base/handletable.h"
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
    std::deque<WIN32_FIND_DATAW> pending;  // entries decided up front (mounts, an exact name)
    std::vector<std::wstring> shadowed;    // names in "\" that a mount hides

    ~FindHandle()
    {
        if (dir)
            closedir(dir);
    }
};

HandleTable<FindHandle> g_handles;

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
    if (const DWORD error = MapPath(lpFileName, mapped); error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    auto handle = std::make_unique<FindHandle>();
    handle->directoriesOnly = fSearchOp == FindExSearchLimitToDirectories;
    std::string folder;
    const bool devicePath = lpFileName[0] == L'\\';
    if (devicePath) {
        if (mapped.isDeviceRoot) {
            SetLastError(ERROR_FILE_NOT_FOUND);  // "\" itself is no entry
            return INVALID_HANDLE_VALUE;
        }
        handle->pattern = FromUtf8(mapped.names.empty() ? std::string() : mapped.names.back());
        if (mapped.names.empty()) {
            // The path names a mount: it is listed as an entry of "\".
            const std::wstring_view path(lpFileName);
            handle->pattern = path.substr(path.find_last_of(L"\\/") + 1);
            if (handle->pattern.empty())
                handle->pattern = path.substr(1, path.find_first_of(L"\\/", 1) - 1);
            mapped.isDeviceRoot = true;
            mapped.base = CurrentMounts()->deviceRoot;
        } else {
            mapped.names.pop_back();
            mapped.isDeviceRoot = mapped.names.empty() && mapped.base == CurrentMounts()->deviceRoot;
        }
        if (!ResolveNoCase(mapped, mapped.names.size(), folder)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    } else {
        const std::string host = mapped.base;
        const std::size_t slash = host.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
        handle->pattern = FromUtf8(slash == std::string::npos ? host : host.substr(slash + 1));
    }
    if (handle->pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    if (mapped.isDeviceRoot && devicePath)
        AddMountEntries(*handle);
    const bool exactName = handle->pattern.find_first_of(L"*?") == std::wstring::npos;
    struct stat st;
    const std::string exactHost = folder + '/' + ToUtf8(handle->pattern);
    bool listed = false;
    if (exactName && !handle->pending.empty()) {
        listed = true;  // the name is a mount's
    } else if (exactName && stat(exactHost.c_str(), &st) == 0) {
        // The common case of an existing exact name needs no listing.
        WIN32_FIND_DATAW data;
        if ((!handle->directoriesOnly || S_ISDIR(st.st_mode)) && Fill(st, handle->pattern, 0, data))
            handle->pending.push_back(data);
        listed = true;
    }
    if (!listed) {
        handle->dir = opendir(folder.c_str());
        if (!handle->dir && handle->pending.empty()) {
            SetLastError(errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
    }

    auto* data = static_cast<WIN32_FIND_DATAW*>(lpFindFileData);
    if (!Next(*handle, *data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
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
