// Conversions between the program's wchar_t text and the encodings that
// reach the outside: UTF-8 (host paths, SQLite text, the terminal) and
// UTF-16LE (registry string data). Comparison without regard to case, as the
// handheld compares registry names and file names.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string ToUtf8(std::wstring_view text);
// Invalid UTF-8 sequences become U+FFFD, so the result is never shorter than
// what was readable. Use IsValidUtf8 first where that matters.
std::wstring FromUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// UTF-16LE bytes, without adding a terminator.
std::string ToUtf16Le(std::wstring_view text);
// Pairs surrogates; an unpaired surrogate is kept as its own character. An odd
// trailing byte is ignored.
std::wstring FromUtf16Le(std::string_view bytes);

wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace platform
