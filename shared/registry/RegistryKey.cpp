/*
 * Wraps one registry handle and turns typed values into bytes and back. Open and Create put a new
 * handle in place of the old one, and the value and subkey calls then work on it, returning
 * ERROR_INVALID_HANDLE while none is held. Reads go through a local buffer and check type and size
 * first, so a failed read leaves the caller's variable untouched. Numbers are stored low byte
 * first and text as UTF-16, whatever the machine's own byte order or wchar_t size.
 */
#include "shared/registry/RegistryKey.h"

#include <cstring>
#include <string>

#include "platform/base/text.h"

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Replace(HKEY key)
{
    // The new key is opened before the old one is closed, so a wrapper may
    // open a subkey of the key it holds.
    Close();
    m_key = key;
}

LONG RegistryKey::Open(HKEY root, LPCWSTR path)
{
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExW(root, path, 0, kAccess, &key);
    // A failed open also lets go of the key held before, so the wrapper never goes on working on
    // the old key by mistake.
    Replace(result == ERROR_SUCCESS ? key : nullptr);
    return result;
}

LONG RegistryKey::Create(HKEY root, LPCWSTR path)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The disposition is not looked at: a new key and one that was already there both count as
    // success.
    const LONG result = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                                        &key, &disposition);
    Replace(result == ERROR_SUCCESS ? key : nullptr);
    return result;
}

void RegistryKey::Close()
{
    // Clearing the handle makes a second Close harmless, including the one in the destructor.
    if (m_key) {
        RegCloseKey(m_key);
        m_key = nullptr;
    }
}

LONG RegistryKey::QueryDword(LPCWSTR name, DWORD& value) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    BYTE data[4];
    DWORD type = REG_NONE;
    DWORD size = sizeof data;
    const LONG result = RegQueryValueExW(m_key, name, nullptr, &type, data, &size);
    if (result != ERROR_SUCCESS)
        return result;
    if (type != REG_DWORD || size != sizeof data)
        return ERROR_INVALID_DATA;
    // The low byte comes first: the bytes 80 3E 00 00 give 0x3E80, which is 16000.
    value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
            static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
    return ERROR_SUCCESS;
}

LONG RegistryKey::QueryString(LPCWSTR name, LPWSTR buffer, DWORD capacity) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    if (!buffer || capacity == 0)
        return ERROR_INVALID_PARAMETER;
    // The stored text is UTF-16: capacity characters take twice as many bytes.
    std::string data(static_cast<std::size_t>(capacity) * 2, '\0');
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG result =
        RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (result != ERROR_SUCCESS)
        return result;
    // The size test must come before the last two bytes are looked at, since a size of 0 or 1
    // would index before the start of the data.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size < 2 || size % 2 != 0 || data[size - 1] != 0 ||
        data[size - 2] != 0)
        return ERROR_INVALID_DATA;
    // Surrogate pairs become one character, so the text never outgrows the
    // buffer that held its UTF-16 form.
    const std::wstring text = platform::FromUtf16Le(std::string_view(data.data(), size));
    // The size converted above still counts the stored terminating zero; the copy relies on it, as
    // no zero is added here.
    std::memcpy(buffer, text.data(), text.size() * sizeof(wchar_t));
    return ERROR_SUCCESS;
}

LONG RegistryKey::QueryBinary(LPCWSTR name, void* buffer, DWORD size) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    // Read aside first, so a value of the wrong form leaves the caller's
    // buffer as it was.
    std::string data(size, '\0');
    DWORD type = REG_NONE;
    DWORD got = size;
    const LONG result =
        RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (result != ERROR_SUCCESS)
        return result;
    // A longer value has already failed in the query, so this catches the shorter ones and those
    // of another type.
    if (type != REG_BINARY || got != size)
        return ERROR_INVALID_DATA;
    std::memcpy(buffer, data.data(), size);
    return ERROR_SUCCESS;
}

LONG RegistryKey::SetDword(LPCWSTR name, DWORD value)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 24)};
    return RegSetValueExW(m_key, name, 0, REG_DWORD, data, sizeof data);
}

LONG RegistryKey::SetString(LPCWSTR name, LPCWSTR value)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    // A null value is stored as an empty text, not refused.
    const std::string data = platform::RegStringData(value ? value : L"");
    return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

LONG RegistryKey::SetBinary(LPCWSTR name, const void* data, DWORD size)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    return RegSetValueExW(m_key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

LONG RegistryKey::EnumSubkey(DWORD index, LPWSTR buffer, DWORD capacity) const
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    // The call overwrites the count with the name's length, so it is given a copy.
    DWORD cch = capacity;
    return RegEnumKeyExW(m_key, index, buffer, &cch, nullptr, nullptr, nullptr, nullptr);
}

LONG RegistryKey::DeleteSubkey(LPCWSTR name)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    return RegDeleteKeyW(m_key, name);
}

// Calls itself for each subkey before removing the named key, because DeleteSubkey takes only a
// key without subkeys. For a key P holding A, which holds B, the order of removal is B, A, P.
LONG RegistryKey::DeleteTree(LPCWSTR name)
{
    if (!m_key)
        return ERROR_INVALID_HANDLE;
    RegistryKey child;
    if (child.Open(m_key, name) == ERROR_SUCCESS) {
        WCHAR sub[REG_MAX_NAME + 1];
        // Always index 0: each deletion moves the next subkey there. A subkey
        // that cannot be removed ends the walk rather than looping on it.
        while (child.EnumSubkey(0, sub, REG_MAX_NAME + 1) == ERROR_SUCCESS) {
            if (child.DeleteTree(sub) != ERROR_SUCCESS)
                break;
        }
        // The handle is closed first so that the key is not still open here when it is deleted.
        child.Close();
    }
    // This also reports trouble from further down: if a subkey could not be removed, its parent
    // still has it and fails here too. A name that does not exist gives its error here as well.
    return DeleteSubkey(name);
}
