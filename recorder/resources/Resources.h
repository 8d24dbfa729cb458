// The recorder program's resources: every screen's dialog template and the
// menus, registered with the class library at start.
#pragma once

#include "platform/base/wintypes.h"

namespace resources {

// The program's name: its screens' caption and the device screen's title.
inline constexpr const wchar_t* kProgramTitle = L"Parlex";

inline constexpr UINT IDD_MAIN = 103;
inline constexpr UINT IDD_FOLDER_SELECT = 105;
inline constexpr UINT IDD_RECORD = 106;
inline constexpr UINT IDD_SETTINGS = 108;
inline constexpr UINT IDD_ALARM = 109;
inline constexpr UINT IDD_ABOUT = 110;

inline constexpr UINT IDR_MAIN_MENU = 133;
inline constexpr UINT IDR_FOLDER_MENU = 135;
inline constexpr UINT IDR_PLAYING_MENU = 137;
inline constexpr UINT IDR_RECORDING_MENU = 138;
inline constexpr UINT IDR_OK_CANCEL_MENU = 139;
inline constexpr UINT IDR_PAUSED_MENU = 164;
inline constexpr UINT IDR_ABOUT_MENU = 171;
inline constexpr UINT IDR_FILE_MENU = 172;

// The screens' templates, in the order the gallery shows them.
inline constexpr UINT kScreenTemplates[] = {IDD_MAIN, IDD_FOLDER_SELECT, IDD_RECORD, IDD_SETTINGS, IDD_ALARM, IDD_ABOUT};

// Registers everything (once; later calls do nothing).
void RegisterRecorderResources();

}  // namespace resources
