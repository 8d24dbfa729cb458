/*
 * Builds a skinned screen from one table that ties button ids to a place and to bitmap ids for
 * three groups of screens. InitSkinFrame joins that table with the caller's map of button
 * controls: a button is moved and given pictures when it is in both and the table has pictures for
 * the screen. Places are in 96-dpi pixels and pass through ScaleForDpi before they reach
 * MoveWindow, here and in MoveToSkinPlace. The same pass gives the controls names for screen
 * readers. SkinFrameActivated repeats the full-screen step alone, so the layout is done once and
 * the screen size on each activation.
 */
#include "recorder/skin/SkinFrame.h"

#include "recorder/resources/Resources.h"

// The table is built on the first call, and later calls hand out the same object. In a rect, right
// and bottom hold the width and height: {101, 170, 38, 38} is 38 wide and ends at x 139, where
// Play begins. Play and Pause share one place, as do Record and its pause button, and nothing here
// chooses which of a pair is visible.
const std::vector<SkinButtonLayout>& SkinButtonLayouts()
{
    using namespace resources;
    // The five common buttons first, in the order their bitmaps are loaded. Each
    // row: the button, its place, its pictures on the other screens, on the main
    // screen and on the record screen (none: the screen has no such button).
    static const std::vector<SkinButtonLayout> layouts = {
        {IDC_RECORD, {101, 170, 38, 38},
         {IDB_RECORD, IDB_RECORD, IDB_RECORD_FOCUS, IDB_RECORD},
         {IDB_RECORD, IDB_RECORD_DOWN, IDB_RECORD_FOCUS, IDB_RECORD},
         {IDB_RECORD, IDB_RECORD_DOWN, IDB_RECORD_FOCUS, IDB_RECORD}},
        {IDC_PLAY, {139, 179, 32, 17},
         {IDB_PLAY, IDB_PLAY, IDB_PLAY_FOCUS, IDB_PLAY},
         {IDB_PLAY, IDB_PLAY_DOWN, IDB_PLAY_FOCUS, IDB_PLAY},
         {IDB_PLAY, IDB_PLAY_DOWN, IDB_PLAY_FOCUS, IDB_PLAY}},
        {IDC_STOP, {69, 179, 32, 17},
         {IDB_STOP, IDB_STOP, IDB_STOP_FOCUS, IDB_STOP},
         {IDB_STOP, IDB_STOP_DOWN, IDB_STOP_FOCUS, IDB_STOP},
         {IDB_STOP, IDB_STOP_DOWN, IDB_STOP_FOCUS, IDB_STOP}},
        {IDC_PREVIOUS, {42, 179, 24, 17},
         {IDB_PREVIOUS, IDB_PREVIOUS, IDB_PREVIOUS_FOCUS, IDB_PREVIOUS},
         {IDB_PREVIOUS, IDB_PREVIOUS_DOWN, IDB_PREVIOUS_FOCUS, IDB_PREVIOUS},
         {IDB_PREVIOUS, IDB_PREVIOUS_DOWN, IDB_PREVIOUS_FOCUS, IDB_PREVIOUS}},
        {IDC_NEXT, {174, 179, 24, 17},
         {IDB_NEXT, IDB_NEXT, IDB_NEXT_FOCUS, IDB_NEXT},
         {IDB_NEXT, IDB_NEXT_DOWN, IDB_NEXT_FOCUS, IDB_NEXT},
         {IDB_NEXT, IDB_NEXT_DOWN, IDB_NEXT_FOCUS, IDB_NEXT}},
        {IDC_PAUSE, {139, 179, 32, 17},
         {0, 0, 0, 0},
         {IDB_PAUSE, IDB_PAUSE_DOWN, IDB_PAUSE_FOCUS, IDB_PAUSE},
         {0, 0, 0, 0}},
        {IDC_RECORD_PAUSE, {101, 170, 38, 38},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {IDB_RECORD_PAUSE, IDB_RECORD_PAUSE_DOWN, IDB_RECORD_PAUSE_FOCUS, IDB_RECORD_PAUSE}},
        {IDC_FOLDER_BUTTON, {213, 130, 20, 18},
         {0, 0, 0, 0},
         {IDB_FOLDER, IDB_FOLDER, IDB_FOLDER_FOCUS, IDB_FOLDER},
         {0, 0, 0, 0}},
        {IDC_STEP_BACK, {2, 156, 16, 9},
         {0, 0, 0, 0},
         {IDB_STEP_BACK, IDB_STEP_BACK, IDB_STEP_BACK, IDB_STEP_BACK},
         {0, 0, 0, 0}},
        {IDC_STEP_FORWARD, {222, 156, 16, 9},
         {0, 0, 0, 0},
         {IDB_STEP_FORWARD, IDB_STEP_FORWARD, IDB_STEP_FORWARD, IDB_STEP_FORWARD},
         {0, 0, 0, 0}},
    };
    return layouts;
}

namespace {

// What a screen reader calls each skin button: its template text is a
// symbol or a placeholder.
const wchar_t* SpokenNameOf(int id)
{
    using namespace resources;
    // An id without a name gives null, which makes NameForScreenReaders leave the control's name
    // as it is.
    switch (id) {
    case IDC_RECORD: return L"Record";
    case IDC_PLAY: return L"Play";
    case IDC_STOP: return L"Stop";
    case IDC_PREVIOUS: return L"Previous";
    case IDC_NEXT: return L"Next";
    case IDC_PAUSE:
    case IDC_RECORD_PAUSE: return L"Pause";
    case IDC_FOLDER_BUTTON: return L"Choose folder";
    case IDC_STEP_BACK: return L"Step back";
    case IDC_STEP_FORWARD: return L"Step forward";
    default: return nullptr;
    }
}

// What a screen reader calls each screen.
const wchar_t* SpokenNameOf(ScreenKind screen)
{
    // The fallback is an empty string and not null, because InitSkinFrame passes the result
    // straight on without a test.
    switch (screen) {
    case ScreenKind::Main: return L"Parlex";
    case ScreenKind::FolderSelection: return L"Select Folder";
    case ScreenKind::Record: return L"Record";
    case ScreenKind::Settings: return L"Settings";
    case ScreenKind::Alarm: return L"Alarm";
    case ScreenKind::About: return L"About Parlex";
    default: return L"";
    }
}

// Outside the main screen the skin's buttons and slider that start
// disabled never do anything: screen readers do not see them.
void NameForScreenReaders(CWnd& control, ScreenKind screen, const wchar_t* name)
{
    // The enabled state is read once, at this call, so a control must already be in its starting
    // state when InitSkinFrame runs. On the main screen a disabled control still gets its name,
    // since it may be enabled later.
    if (screen != ScreenKind::Main && !control.IsWindowEnabled())
        platform::LeaveOutOfAccessibility(control.m_hWnd);
    else if (name)
        platform::SetAccessibleName(control.m_hWnd, name);
}

// Picks the row's four bitmap ids for the screen, or null when the button has no pictures there.
// The screens other than main and record share one set.
const UINT* BitmapsFor(const SkinButtonLayout& layout, ScreenKind screen)
{
    const UINT* ids = screen == ScreenKind::Main ? layout.main : screen == ScreenKind::Record ? layout.record : layout.others;
    // Only the first id is tested, so a row must have either a normal picture or four zeros. Pause
    // on the settings screen has {0, 0, 0, 0} and gives null.
    return ids[0] ? ids : nullptr;
}

// Hiding the taskbar does not resize the dialog, so the window is then stretched over the whole
// screen to cover the space that became free.
void FullScreen(CDialog& dialog)
{
    SHFullScreen(dialog.m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    dialog.MoveWindow(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
}

}  // namespace

// The map's pointers are used without a null test, so each must point to a control that already
// has its window. The slider may be null, for a screen without one.
BOOL InitSkinFrame(CDialog& dialog, UINT menuId, ScreenKind screen, CCommandBar& menuBar,
                   const std::map<int, CBitmapButton*>& buttons, CBitmapSlider* slider)
{
    // The menu bar comes first because it is the one step that can end the function: on FALSE the
    // dialog has not been resized and no button has moved.
    if (!menuBar.Create(&dialog) || !menuBar.InsertMenuBar(menuId))
        return FALSE;
    FullScreen(dialog);
    platform::SetAccessibleName(dialog.m_hWnd, SpokenNameOf(screen));
    // Every button to its place first, then the bitmaps, in table order.
    const LONG dpiX = LogPixelsX(), dpiY = LogPixelsY();
    // Edges and sizes are scaled one by one. At 131 dpi Record's x of 101 becomes 137.8, rounded
    // to 138, and at 192 dpi its width of 38 becomes 76.
    for (const SkinButtonLayout& layout : SkinButtonLayouts()) {
        const auto button = buttons.find(layout.id);
        // A button the screen does not own, or one without pictures on this screen, keeps the
        // place it had in the dialog.
        if (button == buttons.end() || !BitmapsFor(layout, screen))
            continue;
        button->second->MoveWindow(ScaleForDpi(layout.rect.left, dpiX, 96), ScaleForDpi(layout.rect.top, dpiY, 96),
                                   ScaleForDpi(layout.rect.right, dpiX, 96), ScaleForDpi(layout.rect.bottom, dpiY, 96),
                                   TRUE);
    }
    // The four ids go in the order normal, pressed, focus, disabled, the order of the arrays in
    // the table.
    for (const SkinButtonLayout& layout : SkinButtonLayouts()) {
        const auto button = buttons.find(layout.id);
        const UINT* ids = BitmapsFor(layout, screen);
        if (button != buttons.end() && ids)
            button->second->LoadBitmaps(ids[0], ids[1], ids[2], ids[3]);
    }
    // This walks the map and not the table, so a button that got no pictures on this screen is
    // also named or left out.
    for (const auto& [id, button] : buttons)
        NameForScreenReaders(*button, screen, SpokenNameOf(id));
    if (slider) {
        MoveToSkinPlace(*slider, kSkinSliderPlace);
        slider->SetBitmaps(resources::IDB_CHANNEL, resources::IDB_THUMB, resources::IDB_CHANNEL_FOCUS,
                           resources::IDB_THUMB_FOCUS);
        NameForScreenReaders(*slider, screen, L"Position");
    }
    return TRUE;
}

// Both the shell state and the window size are set again, as another window in front may have
// brought the taskbar back.
void SkinFrameActivated(CDialog& dialog) { FullScreen(dialog); }

void MoveToSkinPlace(CWnd& window, const SkinPlace& place)
{
    // Horizontal values use the x resolution and vertical ones the y resolution, which may differ.
    // At 192 dpi both ways the slider's {18, 156, 204, 9} becomes {36, 312, 408, 18}.
    const LONG dpiX = LogPixelsX(), dpiY = LogPixelsY();
    window.MoveWindow(ScaleForDpi(place.x, dpiX, 96), ScaleForDpi(place.y, dpiY, 96), ScaleForDpi(place.width, dpiX, 96),
                      ScaleForDpi(place.height, dpiY, 96), TRUE);
}
