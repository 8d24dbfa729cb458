// The recorder program's resources: every screen's dialog template and the
// menus, registered with the class library at start.
#pragma once

#include "platform/base/wintypes.h"

class CMenu;

namespace resources {

// The program's name: its screens' caption and the device screen's title.
inline constexpr const wchar_t* kProgramTitle = L"Parlex";
// What the recordings list says while a folder holds none.
inline constexpr const wchar_t* kNoRecordingsText = L"No recordings in this folder.\nTap Record New to make one.";

inline constexpr UINT IDD_MAIN = 103;
inline constexpr UINT IDD_FOLDER_SELECT = 105;
inline constexpr UINT IDD_RECORD = 106;
inline constexpr UINT IDD_SETTINGS = 108;
inline constexpr UINT IDD_ALARM = 109;
inline constexpr UINT IDD_ABOUT = 110;
inline constexpr UINT IDD_TRIM = 111;

// Menu commands.
inline constexpr UINT ID_ABOUT_OK = 32775;
inline constexpr UINT ID_NEW_FOLDER = 32776;
inline constexpr UINT ID_DELETE_FOLDER = 32777;
inline constexpr UINT ID_DELETE_FILE = 32779;
inline constexpr UINT ID_RECORD_NEW = 32781;
inline constexpr UINT ID_SPEED_DOWN = 32783;
inline constexpr UINT ID_SPEED_UP = 32784;
inline constexpr UINT ID_PAUSE = 32786;
inline constexpr UINT ID_STOP = 32788;
inline constexpr UINT ID_CANCEL = 32789;
inline constexpr UINT ID_SETTINGS = 32791;
inline constexpr UINT ID_RENAME_FILE = 32792;
inline constexpr UINT ID_MOVE_FILE = 32793;
inline constexpr UINT ID_ADD_ALARM = 32794;
inline constexpr UINT ID_APPEND = 32796;
inline constexpr UINT ID_RECORD = 32798;
inline constexpr UINT ID_REMOVE_ALARM = 32799;
inline constexpr UINT ID_ABOUT = 32800;
inline constexpr UINT ID_CHECK_FOR_UPDATE = 32803;
inline constexpr UINT ID_BEAM_FILE = 32821;
inline constexpr UINT ID_SEND_MAIL = 32822;
inline constexpr UINT ID_UNDO_DELETE = 32830;
// The keys of marks: M adds one, [ and ] go to the one before and after.
inline constexpr UINT ID_ADD_MARK = 32831;
inline constexpr UINT ID_PREVIOUS_MARK = 32832;
inline constexpr UINT ID_NEXT_MARK = 32833;
inline constexpr UINT ID_TRIM = 32834;

// Controls of the screens' templates. A number names the same control on
// every screen that has it.
inline constexpr UINT IDC_STOP = 1007;
inline constexpr UINT IDC_RECORD_PAUSE = 1008;   // the record screen's pause
inline constexpr UINT IDC_FOLDER_TREE = 1019;
inline constexpr UINT IDC_FOLDER_BUTTON = 1020;
inline constexpr UINT IDC_INCLUDE_SUBFOLDERS = 1021;
inline constexpr UINT IDC_SIDE_BUTTON = 1021;    // the settings' check box
inline constexpr UINT IDC_FOLDER_LABEL = 1023;
inline constexpr UINT IDC_RECORDINGS = 1024;
inline constexpr UINT IDC_RECORD = 1028;
inline constexpr UINT IDC_ELAPSED = 1030;
inline constexpr UINT IDC_PLAY = 1034;
inline constexpr UINT IDC_PREVIOUS = 1043;
inline constexpr UINT IDC_NEXT = 1044;
inline constexpr UINT IDC_STEP_FORWARD = 1045;
inline constexpr UINT IDC_STEP_BACK = 1046;
inline constexpr UINT IDC_TIME = 1047;
inline constexpr UINT IDC_APPEND = 1049;
inline constexpr UINT IDC_POSITION = 1050;       // the main screen's slider
inline constexpr UINT IDC_MAX_TIME = 1051;
inline constexpr UINT IDC_SAMPLE_RATE = 1052;
inline constexpr UINT IDC_ALARM_DATE = 1054;
inline constexpr UINT IDC_ALARM_TIME = 1056;
inline constexpr UINT IDC_ALARM_TEXT = 1057;
inline constexpr UINT IDC_HOME_PAGE = 1058;
inline constexpr UINT IDC_PAUSE = 1059;
inline constexpr UINT IDC_PLAY_FILE = 1061;
inline constexpr UINT IDC_SLIDER = 1063;         // the other screens' disabled slider
inline constexpr UINT IDC_DURATION = 1064;
inline constexpr UINT IDC_STATUS = 1065;
inline constexpr UINT IDC_SPEED = 1066;
inline constexpr UINT IDC_RECORD_FILE = 1067;
inline constexpr UINT IDC_INCLUDE_LABEL = 1071;
inline constexpr UINT IDC_COPYRIGHT = 1072;
inline constexpr UINT IDC_VERSION = 1073;
inline constexpr UINT IDC_PRODUCT_NAME = 1074;
inline constexpr UINT IDC_WAVEFORM = 1075;       // the main screen's waveform while a memo plays
inline constexpr UINT IDC_RECORD_HINT = 1076;    // the record screen's line on what to check
inline constexpr UINT IDC_SEND_FORMAT = 1077;    // the settings' choice of how memos are e-mailed
inline constexpr UINT IDC_TRIM_WAVEFORM = 1078;  // the trim screen's
inline constexpr UINT IDC_TRIM_START = 1079;
inline constexpr UINT IDC_TRIM_END = 1080;
inline constexpr UINT IDC_TRIM_KEPT = 1081;
inline constexpr UINT IDC_TRIM_PLAY = 1082;

// Bitmaps (bitmap-<id>.png) and icons (icon-<id>.png) of the skin. A key
// has three pictures: plain, ringed (focused) and dark (pressed).
inline constexpr UINT IDB_SKIN = 141;
inline constexpr UINT IDB_NEXT = 142, IDB_NEXT_FOCUS = 143, IDB_NEXT_DOWN = 177;
inline constexpr UINT IDB_PLAY = 144, IDB_PLAY_FOCUS = 145, IDB_PLAY_DOWN = 178;
inline constexpr UINT IDB_PREVIOUS = 146, IDB_PREVIOUS_FOCUS = 147, IDB_PREVIOUS_DOWN = 180;
inline constexpr UINT IDB_RECORD = 148, IDB_RECORD_FOCUS = 149, IDB_RECORD_DOWN = 181;
inline constexpr UINT IDB_STOP = 150, IDB_STOP_FOCUS = 151, IDB_STOP_DOWN = 182;
inline constexpr UINT IDB_PAUSE = 152, IDB_PAUSE_FOCUS = 153, IDB_PAUSE_DOWN = 179;
inline constexpr UINT IDB_RECORD_PAUSE = 162, IDB_RECORD_PAUSE_FOCUS = 163, IDB_RECORD_PAUSE_DOWN = 183;
inline constexpr UINT IDB_CHANNEL = 154, IDB_THUMB = 155, IDB_CHANNEL_FOCUS = 156, IDB_THUMB_FOCUS = 157;
inline constexpr UINT IDB_FOLDER = 158, IDB_FOLDER_FOCUS = 159;
inline constexpr UINT IDB_STEP_FORWARD = 160, IDB_STEP_BACK = 161;
inline constexpr UINT IDB_LOGO = 170;
inline constexpr UINT IDB_HOME_PAGE = 173;
inline constexpr UINT IDB_LIST_RECORDING = 175, IDB_LIST_ALARM = 176;
inline constexpr UINT IDI_STORAGE = 165, IDI_STORAGE_CARD = 166, IDI_FOLDER = 167;

inline constexpr UINT IDR_MAIN_MENU = 133;
inline constexpr UINT IDR_FOLDER_MENU = 135;
inline constexpr UINT IDR_PLAYING_MENU = 137;
inline constexpr UINT IDR_RECORDING_MENU = 138;
inline constexpr UINT IDR_OK_CANCEL_MENU = 139;
inline constexpr UINT IDR_PAUSED_MENU = 164;
inline constexpr UINT IDR_ABOUT_MENU = 171;
inline constexpr UINT IDR_FILE_MENU = 172;
// The main menu for a while after a memo went to the Trash: "Undo" on the left.
inline constexpr UINT IDR_UNDO_MENU = 181;

// The screens' templates, in the order the gallery shows them.
inline constexpr UINT kScreenTemplates[] = {IDD_MAIN, IDD_FOLDER_SELECT, IDD_RECORD, IDD_SETTINGS, IDD_ALARM, IDD_ABOUT, IDD_TRIM};

// The commands on the selected recording (the main screen's menu and the
// list's popup): enabled only with a recording selected, "Add Alarm" and
// "Remove Alarm" by whether it has an alarm.
void EnableRecordingCommands(CMenu& popup, bool selected, bool alarm);

// Registers everything (once; later calls do nothing).
void RegisterRecorderResources();

}  // namespace resources
