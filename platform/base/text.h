// Conversions between the program's wchar_t text and the encodings that
// reach the outside: UTF-8 (host paths, SQLite text, the terminal) and
// UTF-16LE (registry string data). Comparison without regard to case, as the
// handheld compares registry names and file names.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Host names need not be UTF-8 (a Latin-1 "caf\xe9.wav" copied from another
// system), so every byte that is not part of valid UTF-8 is carried as the
// character U+DC80 + (byte - 0x80), an unpaired surrogate no real text holds,
// and ToUtf8 turns such a character back into its byte: any host name
// survives FromUtf8 and ToUtf8 unchanged. Use IsValidUtf8 first where only
// real text will do.
std::string ToUtf8(std::wstring_view text);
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
