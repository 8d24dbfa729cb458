// The product's own registry keys below HKEY_CURRENT_USER, as every program
// of the product finds them.
#pragma once

inline constexpr const wchar_t* kSettingsKey = L"Software\\Halvane\\Parlex\\1.0";
