// The one registry wrapper of all three programs. It owns at most one open
// key and closes it when it opens another or goes out of scope. Zero means
// success; callers treat any failed read as an absent key or value.
#pragma once

#include "platform/registry/registry.h"

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key below root (a root or another open key); never
    // creates.
    LONG Open(HKEY root, LPCWSTR path);
    // Opens the key, creating it and any missing parents.
    LONG Create(HKEY root, LPCWSTR path);
    void Close();

    // 0 only for a REG_DWORD of 4 bytes.
    LONG QueryDword(LPCWSTR name, DWORD& value) const;
    // capacity counts characters with the terminating zero. 0 only for
    // REG_SZ or REG_EXPAND_SZ data of even length ending in a zero
    // character that fits; then buffer holds the text.
    LONG QueryString(LPCWSTR name, LPWSTR buffer, DWORD capacity) const;
    // 0 only for REG_BINARY data of exactly size bytes, so a fixed layout is
    // never half filled.
    LONG QueryBinary(LPCWSTR name, void* buffer, DWORD size) const;

    LONG SetDword(LPCWSTR name, DWORD value);
    // Stored as REG_SZ with its terminating zero.
    LONG SetString(LPCWSTR name, LPCWSTR value);
    LONG SetBinary(LPCWSTR name, const void* data, DWORD size);

    // The name of the subkey at index; nonzero ends a walk.
    LONG EnumSubkey(DWORD index, LPWSTR buffer, DWORD capacity) const;
    // Removes a subkey that has no subkeys.
    LONG DeleteSubkey(LPCWSTR name);
    // Removes a subkey with everything below it, depth first.
    LONG DeleteTree(LPCWSTR name);

    HKEY Handle() const { return m_key; }
    bool IsOpen() const { return m_key != nullptr; }

private:
    // Access requested by every open: read and write.
    static constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

    void Replace(HKEY key);

    HKEY m_key = nullptr;
};
