/*
 * Converts text between wide strings, one code point per wchar_t, and UTF-8 or little-endian
 * UTF-16, and compares it without regard to case. Bytes that are not valid UTF-8 are carried as
 * characters from a reserved surrogate range, so FromUtf8 followed by ToUtf8 gives back the same
 * bytes, as file names need. Both UTF-8 readers rest on DecodeUtf8, and the comparison rests on
 * FoldCase for single characters.
 */
#include "platform/base/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace platform {

namespace {

// The characters that carry the bytes 0x80..0xFF of invalid UTF-8.
constexpr char32_t kEscapedByteFirst = 0xDC80;
constexpr char32_t kEscapedByteLast = 0xDCFF;

// Does no checking of its own: the caller must keep c at 0x10FFFF or below, as four bytes hold no
// more than 21 bits.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character at text[i]; returns its length, or 0 when the bytes
// there are not valid UTF-8.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& c)
{
    // The lead byte gives the length, its own payload bits and the smallest value that needs that
    // length. The caller must make sure i is inside the text.
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop below
    // within bounds.
    if (i + len > text.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms are refused: C0 80 decodes to 0, below the minimum of 0x80. Surrogates are
    // refused as well, so an encoded 0xDC80 cannot be mistaken for an escaped byte.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}

locale_t Utf8Locale()
{
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

}  // namespace

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // This must come before AppendUtf8, which would write 0xDCFF as the three bytes ED B3 BF
        // instead of the single byte FF it stands for.
        if (c >= kEscapedByteFirst && c <= kEscapedByteLast) {
            out += static_cast<char>(c - kEscapedByteFirst + 0x80);
            continue;
        }
        if (c > 0x10FFFF)
            c = 0xFFFD;
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(static_cast<wchar_t>(text[i++]));
            continue;
        }
        char32_t c;
        const std::size_t len = DecodeUtf8(text, i, c);
        if (len == 0) {
            // Only one byte is escaped before decoding is tried again at the next, so valid text
            // after a bad byte survives. Byte FF becomes 0xDCFF.
            out += static_cast<wchar_t>(kEscapedByteFirst + static_cast<unsigned char>(text[i]) - 0x80);
            ++i;
        } else {
            out += static_cast<wchar_t>(c);
            i += len;
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t len = DecodeUtf8(text, i, c);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string ToUtf16Le(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out](char32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>((unit >> 8) & 0xFF);
    };
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF)
            c = 0xFFFD;
        if (c >= 0x10000) {
            // Characters above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits give 0xD83D and lower ten bits 0xDE00.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::wstring FromUtf16Le(std::string_view bytes)
{
    std::wstring out;
    // An odd last byte is ignored.
    const std::size_t units = bytes.size() / 2;
    out.reserve(units);
    auto unitAt = [&bytes](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unitAt(k);
        // A high surrogate is joined only with a low one right after it; an unpaired one passes
        // through unchanged.
        if (u >= 0xD800 && u < 0xDC00 && k + 1 < units) {
            const char32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        out += static_cast<wchar_t>(u);
    }
    return out;
}

wchar_t FoldCase(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    const locale_t loc = Utf8Locale();
    // Uses a fixed UTF-8 locale, so the result does not depend on the program's own. If that
    // locale cannot be had, characters beyond ASCII stay as they are.
    return loc ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

std::wstring FoldCase(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = FoldCase(c);
    return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    // Folding maps one character to one, so texts of different lengths can never be equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

}  // namespace platform
