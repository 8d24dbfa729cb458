/*
 * Reads and writes each setting through four small helpers, each of which opens its own key for a
 * single call, so no state is shared and the functions can be called in any order. Reading opens
 * the key without creating it, so asking for a setting leaves the registry as it was. The
 * recording rate, the send format and the web site are also checked or trimmed after the read, so
 * callers get a usable value whatever is stored.
 */
#include "recorder/storage/Settings.h"

#include "shared/registry/RegistryKey.h"

namespace {

DWORD ReadDword(LPCWSTR name, DWORD fallback)
{
    RegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, kSettingsKey) != ERROR_SUCCESS)
        return fallback;
    DWORD value = 0;
    return key.QueryDword(name, value) == ERROR_SUCCESS ? value : fallback;
}

std::wstring ReadString(LPCWSTR name, const std::wstring& fallback)
{
    RegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, kSettingsKey) != ERROR_SUCCESS)
        return fallback;
    WCHAR buffer[MAX_PATH] = {};
    // A text that does not fit in MAX_PATH characters with its zero fails the read, so it gives
    // the fallback and not a cut-off text.
    return key.QueryString(name, buffer, MAX_PATH) == ERROR_SUCCESS ? std::wstring(buffer) : fallback;
}

LONG WriteDword(LPCWSTR name, DWORD value)
{
    RegistryKey key;
    const LONG created = key.Create(HKEY_CURRENT_USER, kSettingsKey);
    return created == ERROR_SUCCESS ? key.SetDword(name, value) : created;
}

LONG WriteString(LPCWSTR name, const std::wstring& value)
{
    RegistryKey key;
    const LONG created = key.Create(HKEY_CURRENT_USER, kSettingsKey);
    return created == ERROR_SUCCESS ? key.SetString(name, value.c_str()) : created;
}

}  // namespace

DWORD GetBrowseSubfolders() { return ReadDword(L"BrowseSubfolders", 0); }

LONG SetBrowseSubfolders(DWORD value) { return WriteDword(L"BrowseSubfolders", value); }

DWORD GetSampleRate() { return ReadDword(L"SampleRate", kDefaultSampleRate); }

LONG SetSampleRate(DWORD rate) { return WriteDword(L"SampleRate", rate); }

DWORD GetRecordingSampleRate(std::wstring& problem)
{
    const DWORD stored = GetSampleRate();
    problem.clear();
    // Both ends count as valid, and only the range is tested: 12345 passes, while 4000 gives 16000
    // and the sentence.
    if (stored >= kLowestSampleRate && stored <= kHighestSampleRate)
        return stored;
    problem = L"The recording sample rate in the settings, " + std::to_wstring(stored) + L" Hz, is outside " +
              std::to_wstring(kLowestSampleRate) + L" to " + std::to_wstring(kHighestSampleRate) + L" Hz: " +
              std::to_wstring(kDefaultSampleRate) + L" Hz is used instead. Choose a rate in Settings.";
    return kDefaultSampleRate;
}

SendFormat GetSendFormat()
{
    return ReadDword(L"SendFormat", 0) == static_cast<DWORD>(SendFormat::opus) ? SendFormat::opus : SendFormat::wav;
}

LONG SetSendFormat(SendFormat format) { return WriteDword(L"SendFormat", static_cast<DWORD>(format)); }

std::wstring GetRecordingsPath() { return ReadString(L"Path", kDefaultRecordingsPath); }

LONG SetRecordingsPath(const std::wstring& path) { return WriteString(L"Path", path); }

std::wstring GetWebSite()
{
    std::wstring site = ReadString(L"WebSite", kDefaultWebSite);
    // A stored "a//" becomes "a"; a value of slashes alone ends up empty and takes the default
    // below.
    while (!site.empty() && site.back() == L'/')
        site.pop_back();
    return site.empty() ? kDefaultWebSite : site;
}

std::wstring GetInstallDir() { return ReadString(L"InstallDir", L""); }
