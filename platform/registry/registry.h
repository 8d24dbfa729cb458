// The device registry: keys below two roots, each holding named values of a
// few types, shared by every process of the user.
//
// Contract
// - Roots: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (both live in the one
//   per-user database; the device has a single user).
// - Key paths are backslash-separated names below a handle. Key and value
//   names compare without regard to case and keep the case first written.
//   The empty value name addresses the key's unnamed value.
// - Data are bytes. REG_DWORD is 4 bytes little-endian. REG_SZ and
//   REG_EXPAND_SZ are UTF-16LE with their terminating zero, so a string of n
//   characters (outside the surrogate range) takes 2n+2 bytes; callers that
//   hold wchar_t text convert with platform::ToUtf16Le / FromUtf16Le. The
//   registry stores whatever bytes it is given and checks no form.
// - Key names are 1 to 255 characters without a backslash or a control
//   character; keys lie at most 512 names below their root.
// - Every call returns ERROR_SUCCESS (0) or an error number: 2 missing key or
//   value, 5 a key that still has subkeys or a root, 6 a bad handle, 13 bad
//   data, 87 a bad argument (a name too long), 161 a malformed key path
//   (an empty name, a control character, too deep), 234 a buffer too
//   small (the needed size is reported), 259 the end of an enumeration,
//   1011/1015 a database that cannot be opened or is damaged, 1018 a key
//   deleted while open.
// - The database is $PARLEX_HOME/registry.db (mode 0600; PARLEX_HOME 0700),
//   opened on the first call of the process and kept open; PARLEX_HOME is
//   read then. A database that cannot be opened or is not this registry's
//   makes every call fail; it is never deleted, rewritten or repaired. The
//   next call tries again.
// - Each write is one transaction, durable once the call returns; writers in
//   other processes wait for each other (up to 10 s) instead of failing.
//   A reader sees every write that returned before its call began.
// - When a program ends (exit or a return from main), what the write-ahead
//   log holds is copied into registry.db, so that file alone holds every
//   write.
// - Thread-safe. A child process after fork opens its own connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key or value name, in characters.
constexpr DWORD REG_MAX_NAME = 255;
// Deepest key below its root, in names.
constexpr DWORD REG_MAX_DEPTH = 512;

// Opens an existing key; never creates. An empty or null subkey opens a new
// handle to hKey itself.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens the key, or creates it with every missing parent.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);

// With lpData null, reports type and size only. With a buffer smaller than
// the data, fails with ERROR_MORE_DATA and reports the size needed.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);

// Subkeys in order of their names without regard to case. *lpcchName is the
// buffer's size in characters with the zero, and receives the length
// without it.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);

// Values in order of their names without regard to case; sizes as above.
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Removes a subkey that has no subkeys of its own, with its values.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

LONG RegCloseKey(HKEY hKey);

namespace platform {

// The host path of the registry database of this process's device.
std::string RegistryDatabasePath();

// True when the device's registry can be read but not written (its folder
// is on a read-only disk): values read as stored, every write fails with
// ERROR_WRITE_PROTECT. The program that finds it says so once on stderr.
bool RegistryReadOnly();

// A number that stays the same exactly as long as nothing in the registry
// changed, whichever program wrote: callers may keep what they derived from
// the registry while it stays the same.
std::uint64_t RegistryGeneration();

}  // namespace platform

namespace platform {

// Makes every registry write of this process, from construction until
// Commit, one transaction: all of them land, or none (also when the process
// dies before Commit). Meant for single-threaded tools: a write of another
// thread of the process meanwhile joins it. Other processes' writers wait
// until it ends. One at a time per process.
class RegistryTransaction {
public:
    RegistryTransaction();
    // Rolls back unless committed.
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;
    // ERROR_SUCCESS when the transaction could begin.
    LONG Error() const { return m_error; }
    LONG Commit();

private:
    LONG End(int statement);
    LONG m_error = ERROR_SUCCESS;
    bool m_open = false;
};

// An open key that closes itself, for the platform's own tools.
class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey();
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    LONG Open(HKEY root, const std::wstring& subkey);
    LONG Create(HKEY root, const std::wstring& subkey);
    // REG_SZ with its terminator.
    LONG SetString(const std::wstring& name, const std::wstring& text);
    bool Has(const std::wstring& name) const;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// REG_SZ data for a text: UTF-16LE with its terminating zero.
std::string RegStringData(std::wstring_view text);

// The text of REG_SZ or REG_EXPAND_SZ data, up to its first zero character.
std::wstring RegStringText(std::string_view data);

}  // namespace platform
