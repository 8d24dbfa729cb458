/*
 * Pins down what the RegistryKey wrapper accepts, stores, enumerates and deletes. The query tests
 * plant raw bytes with SetRaw and read them through the wrapper, since its own setters could not
 * produce the malformed forms. The setter test goes the other way and checks one stored form with
 * the plain registry call. The remaining tests cover which key the wrapper holds after repeated
 * opens, and how subkeys are walked and removed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "shared/registry/RegistryKey.h"

namespace {

constexpr const wchar_t* kKey = L"Software\\Acme\\Notes\\1.0";

// Writes raw bytes of any type, bypassing the wrapper's own setters.
void SetRaw(const wchar_t* name, DWORD type, const std::string& data)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kKey), ERROR_SUCCESS);
    // The size is passed in bytes exactly as given, so odd lengths and missing terminators reach
    // the registry unchanged.
    ASSERT_EQ(RegSetValueExW(key.Handle(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// Adds no terminator: the rows append one themselves, which lets some leave it out or cut it in
// half.
std::string Utf16(const std::wstring& text) { return platform::ToUtf16Le(text); }

TEST(RegistryKeyTest, QueryStringAcceptsOnlyWellFormedTextThatFits)
{
    struct Case {
        int line;
        DWORD type;
        std::string data;
        // Counted in characters with room for the terminator, so 260 takes a text of at most 259.
        DWORD capacity;
        bool ok;
        std::wstring text;  // when ok
    };
    const std::string zero(2, '\0');
    const std::wstring chars259(259, L'p');
    // The surrogate pair row is an exact fit too: U+1F3A4 takes two UTF-16 units, and the
    // terminator makes three. An empty text is valid as long as its terminator is stored, while a
    // value with no data at all is refused.
    const Case cases[] = {
        {__LINE__, REG_SZ, Utf16(L"\\My Documents\\Parlex") + zero, 260, true, L"\\My Documents\\Parlex"},
        {__LINE__, REG_EXPAND_SZ, Utf16(L"%x%") + zero, 260, true, L"%x%"},
        {__LINE__, REG_SZ, zero, 260, true, L""},
        {__LINE__, REG_SZ, Utf16(chars259) + zero, 260, true, chars259},                  // exactly fills
        {__LINE__, REG_SZ, Utf16(chars259 + L"p") + zero, 260, false, L""},              // one too many
        {__LINE__, REG_SZ, Utf16(L"\U0001F3A4") + zero, 3, true, L"\U0001F3A4"},        // a surrogate pair
        {__LINE__, REG_SZ, Utf16(L"abc"), 260, false, L""},                              // no terminator
        {__LINE__, REG_SZ, Utf16(L"abc") + std::string(1, '\0'), 260, false, L""},      // odd length
        {__LINE__, REG_SZ, "", 260, false, L""},                                         // no data at all
        {__LINE__, REG_DWORD, std::string("\x80\x3e\0\0", 4), 260, false, L""},         // another type
        {__LINE__, REG_BINARY, Utf16(L"abc") + zero, 260, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetRaw(L"Value", c.type, c.data);
        RegistryKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kKey), ERROR_SUCCESS);
        // Filled with # so that the text ends in the right place only if the query wrote the
        // terminator itself.
        std::wstring buffer(c.capacity, L'#');
        const LONG result = key.QueryString(L"Value", buffer.data(), c.capacity);
        if (c.ok) {
            EXPECT_EQ(result, ERROR_SUCCESS);
            EXPECT_EQ(std::wstring(buffer.c_str()), c.text);
        } else {
            // Only the result is checked here, so callers can't count on what the buffer holds
            // after a failure.
            EXPECT_NE(result, ERROR_SUCCESS);
        }
    }
}

TEST(RegistryKeyTest, DwordAndBinaryQueriesAcceptOnlyTheirOwnType)
{
    struct Case {
        int line;
        DWORD type;
        std::string data;
        bool dwordOk;
        bool binary4Ok;  // QueryBinary with a 4-byte buffer
    };
    // Both queries want the exact type and the exact size. The same four bytes pass as a DWORD or
    // as binary depending on the stored type, and two or sixteen bytes pass as neither.
    const Case cases[] = {
        {__LINE__, REG_DWORD, std::string("\x22\x56\0\0", 4), true, false},
        {__LINE__, REG_BINARY, std::string("\x22\x56\0\0", 4), false, true},
        {__LINE__, REG_DWORD, std::string("\x22\x56", 2), false, false},  // a short DWORD
        {__LINE__, REG_BINARY, std::string("\x22\x56", 2), false, false}, // shorter than the layout
        {__LINE__, REG_BINARY, std::string(16, '\1'), false, false},      // longer than the buffer
        {__LINE__, REG_SZ, Utf16(L"16000") + std::string(2, '\0'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetRaw(L"Value", c.type, c.data);
        RegistryKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kKey), ERROR_SUCCESS);
        DWORD value = 7;
        EXPECT_EQ(key.QueryDword(L"Value", value) == ERROR_SUCCESS, c.dwordOk);
        EXPECT_EQ(value, c.dwordOk ? 22050u : 7u);  // a failed read leaves the caller's value
        // No row's data contains a byte of 9, so the comparison below would notice even a partial
        // copy from a refused read.
        BYTE bytes[4] = {9, 9, 9, 9};
        EXPECT_EQ(key.QueryBinary(L"Value", bytes, 4) == ERROR_SUCCESS, c.binary4Ok);
        if (!c.binary4Ok) {
            const BYTE untouched[4] = {9, 9, 9, 9};
            EXPECT_EQ(std::memcmp(bytes, untouched, 4), 0);
        }
    }
    RegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kKey), ERROR_SUCCESS);
    DWORD value;
    // A missing value has its own error code, which lets a caller tell it from one of the wrong
    // form.
    EXPECT_EQ(key.QueryDword(L"Missing", value), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryKeyTest, SettersStoreTheFormsTheQueriesRead)
{
    RegistryKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kKey), ERROR_SUCCESS);
    key.SetDword(L"SampleRate", 44100);
    key.SetString(L"Path", L"\\Storage Card\\Parlex");
    const BYTE time[16] = {0xd6, 0x07, 8, 0, 2, 0, 15, 0, 8, 0, 6, 0, 0, 0, 0, 0};
    key.SetBinary(L"Time", time, sizeof time);

    DWORD type = 0, size = 0;
    // The null data pointer asks for the type and size alone, past the wrapper, so the stored form
    // is checked independently of QueryString.
    ASSERT_EQ(RegQueryValueExW(key.Handle(), L"Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The path has 20 characters, so 21 units of two bytes make 42.
    EXPECT_EQ(size, (20u + 1) * 2);  // UTF-16 with the terminator

    DWORD rate = 0;
    EXPECT_EQ(key.QueryDword(L"SampleRate", rate), ERROR_SUCCESS);
    EXPECT_EQ(rate, 44100u);
    WCHAR path[260];
    EXPECT_EQ(key.QueryString(L"Path", path, 260), ERROR_SUCCESS);
    EXPECT_STREQ(path, L"\\Storage Card\\Parlex");
    BYTE back[16] = {};
    EXPECT_EQ(key.QueryBinary(L"Time", back, 16), ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(back, time, 16), 0);
}

TEST(RegistryKeyTest, OpeningAgainClosesTheOldKeyAndMayDescendFromIt)
{
    RegistryKey key;
    // Creates the missing levels on the way down and leaves the wrapper holding the deepest,
    // "Alarms".
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, L"Software\\Acme\\Notes\\1.0\\Alarms"), ERROR_SUCCESS);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, L"Software\\Acme"), ERROR_SUCCESS);
    // A subkey of the key the wrapper holds.
    ASSERT_EQ(key.Open(key.Handle(), L"Notes\\1.0"), ERROR_SUCCESS);
    WCHAR name[30];
    // The open above starts from the very handle it replaces, so that handle has to stay open
    // until the subkey has been opened. Finding "Alarms" proves that the wrapper now holds the 1.0
    // key.
    ASSERT_EQ(key.EnumSubkey(0, name, 30), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Alarms");
    // "Alarms" is the only subkey, so index 1 is past the end.
    EXPECT_NE(key.EnumSubkey(1, name, 30), ERROR_SUCCESS);
    // A failed open leaves nothing open.
    EXPECT_NE(key.Open(HKEY_CURRENT_USER, L"Software\\Nowhere"), ERROR_SUCCESS);
    EXPECT_FALSE(key.IsOpen());
    // Enumerating without an open key reports an error, so a walk after a failed open finds
    // nothing.
    EXPECT_NE(key.EnumSubkey(0, name, 30), ERROR_SUCCESS);
}

TEST(RegistryKeyTest, EnumSubkeyEndsAWalkAtANameTooLongForTheBuffer)
{
    RegistryKey key, child;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, L"Software\\Walk"), ERROR_SUCCESS);
    ASSERT_EQ(child.Create(key.Handle(), L"100"), ERROR_SUCCESS);
    // The name has 40 characters and the buffer below holds 30, terminator included.
    ASSERT_EQ(child.Create(key.Handle(), std::wstring(40, L'z').c_str()), ERROR_SUCCESS);
    WCHAR name[30];
    EXPECT_EQ(key.EnumSubkey(0, name, 30), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"100");
    // The long name is reported as an error and not skipped or cut, so a loop that runs while the
    // result is ERROR_SUCCESS stops here and doesn't reach any subkeys after it.
    EXPECT_EQ(key.EnumSubkey(1, name, 30), ERROR_MORE_DATA);
}

TEST(RegistryKeyTest, DeleteTreeRemovesEverythingBelowAndDeleteSubkeyOnlyLeaves)
{
    RegistryKey key;
    // The paths give "Parlex" two branches, one of them three levels deep, with a value in each
    // last key, so the deletion has to recurse and cope with siblings.
    for (const wchar_t* path : {L"Software\\Microsoft\\Today\\Items\\Parlex\\A\\B\\C",
                                L"Software\\Microsoft\\Today\\Items\\Parlex\\A\\D",
                                L"Software\\Microsoft\\Today\\Items\\Parlex\\E"}) {
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS);
        key.SetDword(L"Enabled", 1);
    }
    // A neighbour that must survive. Creating it also makes the wrapper let go of the last key
    // inside "Parlex" before the tree is deleted.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Today\\Items\\Other"), ERROR_SUCCESS);

    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Today\\Items"), ERROR_SUCCESS);
    // DeleteSubkey refuses a key that still has subkeys and leaves it in place, so the DeleteTree
    // that follows still finds it.
    EXPECT_NE(key.DeleteSubkey(L"Parlex"), ERROR_SUCCESS);
    EXPECT_EQ(key.DeleteTree(L"Parlex"), ERROR_SUCCESS);
    EXPECT_NE(key.DeleteTree(L"Parlex"), ERROR_SUCCESS);  // already gone

    RegistryKey check;
    EXPECT_NE(check.Open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Today\\Items\\Parlex"), ERROR_SUCCESS);
    EXPECT_EQ(check.Open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Today\\Items\\Other"), ERROR_SUCCESS);
}

}  // namespace
