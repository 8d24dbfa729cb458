// The recorder's settings, one registry value each below
// HKEY_CURRENT_USER\kSettingsKey. Nothing is cached: every
// getter reads the registry afresh and falls back to its default when the key
// or value is missing or of another type; every setter creates the key when
// needed and returns ERROR_SUCCESS or the registry's error (a full disk: 112),
// for the screen to say.
#pragma once

#include <string>

#include "platform/base/wintypes.h"
#include "shared/registry/ProductKeys.h"

inline constexpr const wchar_t* kDefaultRecordingsPath = L"\\My Documents\\Parlex";
inline constexpr DWORD kDefaultSampleRate = 16000;
// The maker's web site, where the about box's link and the update check go.
inline constexpr const wchar_t* kDefaultWebSite = L"https://www.halvane.example";

DWORD GetBrowseSubfolders();
LONG SetBrowseSubfolders(DWORD value);

DWORD GetSampleRate();
LONG SetSampleRate(DWORD rate);
// The rate recordings are made at: the stored one where it is one the
// recorder offers a choice within (8000 to 44100 Hz), else the default,
// with a sentence for the user that says so in `problem`.
inline constexpr DWORD kLowestSampleRate = 8000;
inline constexpr DWORD kHighestSampleRate = 44100;
DWORD GetRecordingSampleRate(std::wstring& problem);

// How "Send via E-mail..." sends a memo ("SendFormat"): as its WAV file (0,
// the default) or as a smaller Opus copy (1). Any other value reads as WAV.
enum class SendFormat : DWORD { wav = 0, opus = 1 };
SendFormat GetSendFormat();
LONG SetSendFormat(SendFormat format);

std::wstring GetRecordingsPath();
LONG SetRecordingsPath(const std::wstring& path);

// The maker's web site ("WebSite"), without a trailing "/".
std::wstring GetWebSite();

// The installation folder as stored (the installer writes it without a
// trailing backslash); empty when unset.
std::wstring GetInstallDir();
