// The product's own registry keys, as every program of the product finds
// them, and the shell's key it takes over.
#pragma once

#define PX_SETTINGS_KEY L"Software\\Halvane\\Parlex\\1.0"
// Below HKEY_CURRENT_USER: the settings, and the alarms below them.
inline constexpr const wchar_t* kSettingsKey = PX_SETTINGS_KEY;
inline constexpr const wchar_t* kAlarmsKey = PX_SETTINGS_KEY L"\\Alarms";
#undef PX_SETTINGS_KEY

// Below HKEY_LOCAL_MACHINE: the hardware button the recorder may be given.
inline constexpr const wchar_t* kSideButtonKey = L"Software\\Microsoft\\Shell\\Keys\\40C6";
