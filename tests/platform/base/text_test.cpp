#include <gtest/gtest.h>

#include "platform/base/text.h"

namespace {

TEST(TextTest, RoundTripsThroughUtf8AndUtf16)
{
    struct Case {
        int line;
        std::wstring text;
        std::string utf8;
        std::string utf16;
    };
    const Case cases[] = {
        {__LINE__, L"", "", ""},
        {__LINE__, L"Jotter", "Jotter", std::string("J\0o\0t\0t\0e\0r\0", 12)},
        // two-byte and three-byte UTF-8, one UTF-16 unit each
        {__LINE__, L"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac", std::string("\xe9\x00\xac\x20", 4)},
        // outside the basic plane: four UTF-8 bytes, a surrogate pair
        {__LINE__, L"\U0001F3A4", "\xf0\x9f\x8e\xa4", std::string("\x3c\xd8\xa4\xdf", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(platform::ToUtf8(c.text), c.utf8);
        EXPECT_EQ(platform::FromUtf8(c.utf8), c.text);
        EXPECT_EQ(platform::ToUtf16Le(c.text), c.utf16);
        EXPECT_EQ(platform::FromUtf16Le(c.utf16), c.text);
    }
}

// Host names that are not UTF-8 come back byte for byte.
TEST(TextTest, BytesThatAreNotUtf8AreCarriedAndComeBackUnchanged)
{
    struct Case {
        int line;
        std::string bytes;
        std::wstring text;
    };
    const Case cases[] = {
        {__LINE__, "a\xff" "b", L"a\xDCFF" L"b"},
        {__LINE__, "caf\xe9.wav", L"caf\xDCE9.wav"},                 // Latin-1
        {__LINE__, "\xc0\xaf", L"\xDCC0\xDCAF"},                      // overlong "/"
        {__LINE__, "\xe2\x82", L"\xDCE2\xDC82"},                      // cut short
        {__LINE__, "\xed\xa0\x80", L"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
        {__LINE__, "\xe9t\xc3\xa9", L"\xDCE9t\u00e9"},               // mixed with real UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(platform::IsValidUtf8(c.bytes));
        EXPECT_EQ(platform::FromUtf8(c.bytes), c.text);
        EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(c.bytes)), c.bytes);
    }
    // An unpaired surrogate survives as its own character.
    EXPECT_EQ(platform::FromUtf16Le(std::string("\x00\xd8\x41\x00", 4)), std::wstring(L"\xD800" L"A"));
    // And through UTF-16 and back, as a recording's path does in an alarm.
    EXPECT_EQ(platform::FromUtf16Le(platform::ToUtf16Le(L"caf\xDCE9.wav")), L"caf\xDCE9.wav");
}

TEST(TextTest, ComparesWithoutRegardToCaseBeyondAscii)
{
    EXPECT_TRUE(platform::EqualsNoCase(L"My Documents", L"MY DOCUMENTS"));
    EXPECT_TRUE(platform::EqualsNoCase(L"\u00c9t\u00e9", L"\u00e9T\u00c9"));
    EXPECT_FALSE(platform::EqualsNoCase(L"Jotter.lnk", L"Jotter.lnx"));
    EXPECT_FALSE(platform::EqualsNoCase(L"abc", L"abcd"));
}

}  // namespace
