/*
 * Describes the recorder's dialogs and menus as tables of data and hands them to the platform
 * class library under the ids of Resources.h. The screens and menus are looked up by those ids, so
 * RegisterRecorderResources has to run before the first of them opens. Two helpers keep shared
 * parts in one place: WithSkin adds the common decoration to the secondary screens, and
 * RecordingCommands supplies the same entries to the menus and to EnableRecordingCommands, which
 * greys them by the state of the selection.
 */
#include "recorder/resources/Resources.h"

#include <mutex>
#include <vector>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "shared/version.h"

namespace resources {

namespace {

using platform::DialogItem;
using platform::MenuItem;

constexpr wchar_t kFace[] = L"MS Shell Dlg";
constexpr DWORD kShown = WS_VISIBLE;
// Contains WS_VISIBLE, so a button that must start hidden has to mask it out again, as the pause
// and step buttons of the main screen do.
constexpr DWORD kOwnerDrawn = WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD kTrackBarStyle = 0x0018;  // both sides, no ticks
constexpr DWORD kDialogStyle = 0x80C00048;
constexpr DWORD kRightAligned = 0x0020;   // date pickers
constexpr DWORD kAutoVScroll = 0x0040;
constexpr DWORD kWantReturn = 0x1000;

// "#141" is the bitmap's id written as text and must stay equal to IDB_SKIN. At 160 by 132 the
// picture has the size of the templates built through WithSkin; the main and record templates are
// larger.
DialogItem SkinPicture() { return {IDC_STATIC, L"STATIC", L"#141", 0, 0, 160, 132, kShown | SS_BITMAP}; }

// The five transport buttons and the slider as the secondary screens carry
// them: disabled decoration that the skin layout puts in place.
std::vector<DialogItem> SkinPlaceholders()
{
    // Keeps the tab stop bit of kOwnerDrawn, but the Tab key passes over disabled controls, so
    // these add no stops to a screen.
    constexpr DWORD kDisabled = kOwnerDrawn | WS_DISABLED;
    return {
        {IDC_PREVIOUS, L"BUTTON", L"Button1", 14, 158, 25, 21, kDisabled},
        {IDC_STOP, L"BUTTON", L"Button2", 41, 157, 20, 20, kDisabled},
        {IDC_RECORD, L"BUTTON", L"Button3", 65, 156, 20, 20, kDisabled},
        {IDC_PLAY, L"BUTTON", L"Button4", 91, 157, 26, 20, kDisabled},
        {IDC_NEXT, L"BUTTON", L"Button5", 131, 158, 24, 20, kDisabled},
        {IDC_SLIDER, L"msctls_trackbar32", L"", 186, 99, 100, 15, kShown | WS_DISABLED | kTrackBarStyle},
    };
}

// Appends the decoration behind the screen's own items. In a Windows dialog template the order of
// items is also the tab and stacking order, so the screen's controls come first and the picture
// stays last, as it does in the templates that list their items by hand.
std::vector<DialogItem> WithSkin(std::vector<DialogItem> items)
{
    // The temporary vector lives until the loop ends, so its items can be moved out instead of
    // copied.
    for (DialogItem& item : SkinPlaceholders())
        items.push_back(std::move(item));
    items.push_back(SkinPicture());
    return items;
}

// Each template gives id, title, font size, face, width, height, style and items; each item gives
// id, window class, text, x, y, width, height and style. Positions are in dialog units, which
// scale with the font, not in pixels.
void RegisterTemplates()
{
    // Pause, the two step buttons, "App", the speed text and the waveform lack WS_VISIBLE, so they
    // stay unseen until code shows them. Stop is visible from the start but disabled.
    // LVS_EDITLABELS lets a recording's name be edited in its row.
    platform::RegisterDialogTemplate(
        {IDD_MAIN, kProgramTitle, 8, kFace, 363, 214, 0x00C80048,
         {
             {IDC_RECORDINGS, L"SysListView32", L"", 176, 10, 155, 62,
              kShown | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING |
                  LVS_EDITLABELS | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER},
             {IDC_FOLDER_BUTTON, L"BUTTON", L"...", 314, 79, 22, 12, kOwnerDrawn},
             {IDC_POSITION, L"msctls_trackbar32", L"", 205, 98, 130, 20, kShown | WS_TABSTOP | kTrackBarStyle},
             {IDC_PREVIOUS, L"BUTTON", L"|<", 11, 142, 20, 20, kOwnerDrawn},
             {IDC_STOP, L"BUTTON", L"Stop", 38, 140, 20, 20, kOwnerDrawn | WS_DISABLED},
             {IDC_RECORD, L"BUTTON", L"Record", 65, 137, 36, 27, kOwnerDrawn},
             {IDC_PLAY, L"BUTTON", L"Play", 110, 141, 20, 20, kOwnerDrawn},
             {IDC_PAUSE, L"BUTTON", L"Paus", 110, 164, 20, 20, kOwnerDrawn & ~WS_VISIBLE},
             {IDC_NEXT, L"BUTTON", L">|", 137, 141, 20, 20, kOwnerDrawn},
             {IDC_STEP_FORWARD, L"BUTTON", L">>", 133, 188, 22, 12, kOwnerDrawn & ~WS_VISIBLE},
             {IDC_FOLDER_LABEL, L"STATIC", L"Static", 5, 83, 128, 8, kShown | SS_LEFTNOWORDWRAP},
             {IDC_APPEND, L"BUTTON", L"App", 319, 125, 20, 20, WS_TABSTOP | BS_PUSHBUTTON},
             {IDC_TIME, L"STATIC", L"00:00", 9, 40, 140, 13, kShown | SS_CENTER},
             {IDC_STEP_BACK, L"BUTTON", L"<<", 5, 188, 17, 12, kOwnerDrawn & ~WS_VISIBLE},
             {IDC_PLAY_FILE, L"STATIC", L"StaticPlayFile", 7, 23, 134, 8, kShown | SS_LEFT},
             {IDC_DURATION, L"STATIC", L"Static", 41, 57, 76, 8, kShown | SS_CENTER},
             {IDC_SPEED, L"STATIC", L"x2", 141, 83, 14, 8, SS_LEFT},
             {IDC_WAVEFORM, L"msctls_trackbar32", L"", 5, 134, 150, 42, WS_TABSTOP | kTrackBarStyle},
             SkinPicture(),
         }});

    // The check box has no text of its own: IDC_INCLUDE_LABEL beside it carries the words, so the
    // two have to be moved or hidden together.
    platform::RegisterDialogTemplate(
        {IDD_FOLDER_SELECT, L"Select Folder", 8, kFace, 160, 132, kDialogStyle,
         WithSkin({
             {IDC_FOLDER_TREE, L"SysTreeView32", L"", 4, 22, 150, 53,
              kShown | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS |
                  TVS_SHOWSELALWAYS},
             {IDC_INCLUDE_SUBFOLDERS, L"BUTTON", L"", 6, 80, 10, 10, kShown | WS_TABSTOP | BS_AUTOCHECKBOX},
             {IDC_INCLUDE_LABEL, L"STATIC", L"Include Subfolders", 19, 81, 74, 8, kShown | SS_LEFT},
         })});

    // Lists its items by hand instead of using WithSkin, because Record and Stop work here.
    // WithSkin would add disabled twins with the same ids, and a lookup by id could then find the
    // wrong one. The hint line starts hidden.
    platform::RegisterDialogTemplate(
        {IDD_RECORD, kProgramTitle, 8, kFace, 362, 273, kDialogStyle,
         {
             {IDC_RECORD, L"BUTTON", L"Rec", 65, 156, 20, 20, kOwnerDrawn},
             {IDC_RECORD_PAUSE, L"BUTTON", L"Paus", 66, 177, 20, 20, kOwnerDrawn},
             {IDC_STOP, L"BUTTON", L"Stop", 41, 157, 20, 20, kOwnerDrawn},
             {IDC_ELAPSED, L"STATIC", L"REC_TIME", 9, 40, 140, 13, kShown | SS_CENTER},
             {IDC_MAX_TIME, L"STATIC", L"MAX_TIME", 41, 56, 76, 8, kShown | SS_CENTER},
             {IDC_PLAY, L"BUTTON", L"Play", 91, 157, 26, 20, kOwnerDrawn | WS_DISABLED},
             {IDC_PREVIOUS, L"BUTTON", L"Button2", 14, 158, 25, 21, kOwnerDrawn | WS_DISABLED},
             {IDC_NEXT, L"BUTTON", L"Button3", 131, 158, 24, 20, kOwnerDrawn | WS_DISABLED},
             {IDC_SLIDER, L"msctls_trackbar32", L"", 186, 99, 100, 15, kShown | WS_DISABLED | kTrackBarStyle},
             {IDC_STATIC, L"STATIC", L"(Max Time)", 38, 65, 83, 8, kShown | SS_CENTER},
             {IDC_STATUS, L"STATIC", L"Recording", 6, 81, 148, 8, kShown | SS_LEFT},
             {IDC_RECORD_FILE, L"STATIC", L"Static", 7, 23, 134, 8, kShown | SS_LEFT},
             {IDC_RECORD_HINT, L"STATIC", L"", 6, 136, 148, 26, SS_LEFT},
             SkinPicture(),
         }});

    // IDC_SIDE_BUTTON shares the number 1021 with the folder screen's IDC_INCLUDE_SUBFOLDERS; that
    // works only while the two are never in one template. The heights 50 and 40 of the combo boxes
    // include the opened list, so lowering them shortens the list rather than the closed box.
    platform::RegisterDialogTemplate(
        {IDD_SETTINGS, kProgramTitle, 8, kFace, 160, 132, kDialogStyle,
         WithSkin({
             {IDC_STATIC, L"STATIC", L"Recording Sample Rate:", 13, 28, 78, 8, kShown | SS_LEFT},
             {IDC_SAMPLE_RATE, L"COMBOBOX", L"", 93, 26, 60, 50, kShown | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
             {IDC_SIDE_BUTTON, L"BUTTON", L"Use side button to initiate recording", 13, 47, 130, 10,
              kShown | WS_TABSTOP | BS_AUTOCHECKBOX},
             {IDC_STATIC, L"STATIC", L"Send e-mail as:", 13, 62, 78, 8, kShown | SS_LEFT},
             {IDC_SEND_FORMAT, L"COMBOBOX", L"", 93, 60, 60, 40, kShown | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
         })});

    // The waveform is a track bar without a tab stop, so the keyboard reaches only the two sliders
    // and the button. The right edges line up at 154: 6 + 148 for the waveform, 28 + 126 for the
    // sliders, 88 + 66 for the button.
    platform::RegisterDialogTemplate(
        {IDD_TRIM, kProgramTitle, 8, kFace, 160, 132, kDialogStyle,
         WithSkin({
             {IDC_TRIM_WAVEFORM, L"msctls_trackbar32", L"", 6, 20, 148, 30, kShown | kTrackBarStyle},
             {IDC_STATIC, L"STATIC", L"Start", 6, 55, 20, 8, kShown | SS_LEFT},
             {IDC_TRIM_START, L"msctls_trackbar32", L"", 28, 53, 126, 12, kShown | WS_TABSTOP | kTrackBarStyle},
             {IDC_STATIC, L"STATIC", L"End", 6, 68, 20, 8, kShown | SS_LEFT},
             {IDC_TRIM_END, L"msctls_trackbar32", L"", 28, 66, 126, 12, kShown | WS_TABSTOP | kTrackBarStyle},
             {IDC_TRIM_KEPT, L"STATIC", L"", 6, 82, 80, 8, kShown | SS_LEFT},
             {IDC_TRIM_PLAY, L"BUTTON", L"Play Kept Part", 88, 80, 66, 12, kShown | WS_TABSTOP | BS_PUSHBUTTON},
         })});

    // The "Date:" and "Time:" labels start at x 251 in a template 160 wide, so at these positions
    // they lie outside the screen. The pickers stand side by side instead: 13 + 60 ends at 73, and
    // the second begins at 82.
    platform::RegisterDialogTemplate(
        {IDD_ALARM, L"Dialog", 8, kFace, 160, 132, kDialogStyle,
         WithSkin({
             {IDC_STATIC, L"STATIC", L"Date:", 251, 39, 19, 8, kShown | SS_LEFT},
             {IDC_ALARM_DATE, L"SysDateTimePick32", L"", 13, 24, 60, 15, kShown | WS_TABSTOP | DTS_SHORTDATEFORMAT | kRightAligned},
             {IDC_STATIC, L"STATIC", L"Time:", 251, 54, 18, 8, kShown | SS_LEFT},
             {IDC_ALARM_TIME, L"SysDateTimePick32", L"", 82, 24, 60, 15, kShown | WS_TABSTOP | DTS_TIMEFORMAT | kRightAligned},
             {IDC_STATIC, L"STATIC", L"Alarm Text:", 14, 41, 38, 8, kShown | SS_LEFT},
             {IDC_ALARM_TEXT, L"EDIT", L"", 13, 50, 129, 25,
              kShown | WS_TABSTOP | WS_BORDER | ES_MULTILINE | kAutoVScroll | ES_AUTOHSCROLL | kWantReturn},
         })});

    // "#170" is the number of IDB_LOGO as text. PX_VERSION_W is joined to the text before it at
    // compile time, so it must remain a wide string literal. The home page button's position here
    // is provisional: CAboutBox::OnInitDialog moves it.
    platform::RegisterDialogTemplate(
        {IDD_ABOUT, L"About Parlex", 8, kFace, 160, 132, kDialogStyle,
         WithSkin({
             {IDC_PRODUCT_NAME, L"STATIC", L"Parlex", 58, 25, 87, 13, kShown | SS_LEFT},
             {IDC_VERSION, L"STATIC", L"     Version " PX_VERSION_W, 49, 41, 92, 15, kShown | SS_LEFT},
             {IDC_COPYRIGHT, L"STATIC", L"\u00A9 Halvane. All rights reserved.", 10, 64, 142, 8, kShown | SS_CENTER},
             {IDC_STATIC, L"STATIC", L"#170", 7, 23, 37, 34, kShown | SS_BITMAP},
             {IDC_HOME_PAGE, L"BUTTON", L"", 177, 120, 117, 20, kOwnerDrawn},
         })});
}

// The recording commands of the main screen's menu and the list's popup.
std::vector<MenuItem> RecordingCommands()
{
    // An empty text with command 0 makes a separator. Each call builds a new vector, so a caller
    // may move the items out without emptying the list for the next one.
    return {{L"Add Alarm", ID_ADD_ALARM},   {L"Remove Alarm", ID_REMOVE_ALARM}, {L"Delete File", ID_DELETE_FILE},
            {L"Rename File", ID_RENAME_FILE}, {L"Move File", ID_MOVE_FILE},    {L"Append", ID_APPEND},
            {L"Trim...", ID_TRIM},
            {L"", 0},                {L"Send via E-mail...", ID_SEND_MAIL}, {L"Beam File...", ID_BEAM_FILE}};
}

// An entry with command 0 and a list of children opens a submenu; the others send their command.
void RegisterMenus()
{
    // Built once and copied into both the main and the undo menu, so the two differ only in their
    // first entry and a command added here appears in both.
    std::vector<MenuItem> menu{{L"Settings", ID_SETTINGS}, {L"", 0}};
    for (MenuItem& item : RecordingCommands())
        menu.push_back(std::move(item));
    menu.push_back({L"", 0});
    menu.push_back({L"Help", 0, {{L"Check For Update", ID_CHECK_FOR_UPDATE}, {L"About Parlex", ID_ABOUT}}});
    platform::RegisterMenu({IDR_MAIN_MENU, {{L"Record New", ID_RECORD_NEW}, {L"Menu", 0, menu}}});
    platform::RegisterMenu({IDR_UNDO_MENU, {{L"Undo", ID_UNDO_DELETE}, {L"Menu", 0, menu}}});
    platform::RegisterMenu({IDR_FOLDER_MENU, {{L"OK", IDOK}, {L"Menu", 0, {{L"New Folder", ID_NEW_FOLDER}, {L"Delete Folder", ID_DELETE_FOLDER}}}}});
    platform::RegisterMenu({IDR_PLAYING_MENU, {{L"Speed Down", ID_SPEED_DOWN}, {L"Speed Up", ID_SPEED_UP}}});
    platform::RegisterMenu({IDR_RECORDING_MENU, {{L"Stop", ID_STOP}, {L"Pause", ID_PAUSE}}});
    platform::RegisterMenu({IDR_OK_CANCEL_MENU, {{L"Cancel", ID_CANCEL}, {L"OK", IDOK}}});
    // Differs from the recording menu only in its second entry, where Record stands in place of
    // Pause; Stop keeps its position.
    platform::RegisterMenu({IDR_PAUSED_MENU, {{L"Stop", ID_STOP}, {L"Record", ID_RECORD}}});
    platform::RegisterMenu({IDR_ABOUT_MENU, {{L"OK", ID_ABOUT_OK}}});
    platform::RegisterMenu({IDR_FILE_MENU, {{L"File", 0, RecordingCommands()}}});
}

}  // namespace

// With nothing selected, all the commands are greyed whatever alarm says. With a recording
// selected that has no alarm, "Add Alarm" is enabled and "Remove Alarm" greyed; with an alarm it
// is the other way round.
void EnableRecordingCommands(CMenu& popup, bool selected, bool alarm)
{
    for (const MenuItem& item : RecordingCommands()) {
        if (item.command == 0)
            continue;  // a separator
        bool enabled = selected;
        if (item.command == ID_ADD_ALARM)
            enabled = selected && !alarm;
        else if (item.command == ID_REMOVE_ALARM)
            enabled = selected && alarm;
        // Entries are found by command and not by position, so the same loop serves the main menu,
        // where other entries surround these, and leaves those others as they are.
        popup.EnableMenuItem(item.command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

void RegisterRecorderResources()
{
    static std::once_flag once;
    // A second thread calling meanwhile waits until the registration is complete. Should it throw,
    // the flag stays unset and the next call starts again from the templates.
    std::call_once(once, [] {
        RegisterTemplates();
        RegisterMenus();
    });
}

}  // namespace resources
