/*
 * Builds a dialog from a screen's template and fills it with fixed sample content, so each showing
 * looks alike. The constructor derives the kind of screen from the template, and that kind picks
 * the slider's class, the menu and the function that dresses the screen. OnInitDialog attaches the
 * skin's controls to the template's windows, hands them to InitSkinFrame and only then adds the
 * content. The control objects, fonts and images are members because the windows go on using them
 * after the dressing is done.
 */
#include "tools/skingallery/GalleryScreen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "recorder/resources/Resources.h"
#include "recorder/skin/SkinFonts.h"
#include "recorder/skin/SkinFrame.h"
#include "recorder/skin/SkinImages.h"

using namespace resources;

namespace {

struct ScreenInfo {
    UINT templateId;
    UINT menu;
    ScreenKind kind;
};

// The first entry doubles as the answer for a template that is not listed, so the main screen must
// stay first.
constexpr ScreenInfo kScreens[] = {
    {IDD_MAIN, IDR_MAIN_MENU, ScreenKind::Main},
    {IDD_FOLDER_SELECT, IDR_FOLDER_MENU, ScreenKind::FolderSelection},
    {IDD_RECORD, IDR_RECORDING_MENU, ScreenKind::Record},
    {IDD_SETTINGS, IDR_OK_CANCEL_MENU, ScreenKind::Settings},
    {IDD_ALARM, IDR_OK_CANCEL_MENU, ScreenKind::Alarm},
    {IDD_ABOUT, IDR_ABOUT_MENU, ScreenKind::About},
};

const ScreenInfo& InfoOf(UINT templateId)
{
    for (const ScreenInfo& info : kScreens)
        if (info.templateId == templateId)
            return info;
    return kScreens[0];
}

// The buttons of all screens together. A template has only some of them, and OnInitDialog skips
// the ones it lacks.
constexpr UINT kSkinButtons[] = {IDC_RECORD, IDC_PLAY,        IDC_STOP,          IDC_PREVIOUS,  IDC_NEXT,
                                 IDC_PAUSE,  IDC_RECORD_PAUSE, IDC_FOLDER_BUTTON, IDC_STEP_BACK, IDC_STEP_FORWARD};

}  // namespace

// The playing look is kept only for the main screen; asked for elsewhere, it is dropped. m_playing
// and m_slider are worked out from m_kind, so m_kind must stay declared before them in the class,
// as members are initialised in that order.
GalleryScreen::GalleryScreen(UINT templateId, bool playing, std::function<void(GalleryScreen&)> onShown)
    : CDialog(templateId),
      m_templateId(templateId),
      m_kind(InfoOf(templateId).kind),
      m_playing(playing && m_kind == ScreenKind::Main),
      m_onShown(std::move(onShown)),
      m_slider(m_kind == ScreenKind::Record ? std::make_unique<CLevelMeter>() : std::make_unique<CBitmapSlider>())
{
}

GalleryScreen::~GalleryScreen() = default;

const MessageMap* GalleryScreen::GetMessageMap() const
{
    // Built once, at the first call, and shared by all instances. It starts from CDialog's map, so
    // messages not listed here still find their handlers there.
    static const MessageMap map{CDialog::GetMessageMap(),
                                {MapMessage(WM_LBUTTONDOWN, &GalleryScreen::OnLButtonDown),
                                 MapMessage(WM_ACTIVATE, &GalleryScreen::OnActivate)}};
    return &map;
}

BOOL GalleryScreen::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Borrowed pointers for InitSkinFrame; m_buttons owns the objects. The raw pointer is stored
    // before the move, which empties the local one.
    std::map<int, CBitmapButton*> buttons;
    for (int id : kSkinButtons) {
        if (!GetDlgItem(id))
            continue;
        auto button = std::make_unique<CBitmapButton>();
        button->SubclassDlgItem(static_cast<UINT>(id), this);
        buttons[id] = button.get();
        m_buttons[id] = std::move(button);
    }
    // The slider has one of two ids depending on the template, and the second is used when the
    // first is absent.
    const int sliderId = GetDlgItem(IDC_POSITION) ? IDC_POSITION : IDC_SLIDER;
    m_slider->SubclassDlgItem(static_cast<UINT>(sliderId), this);
    const UINT menu = m_playing ? IDR_PLAYING_MENU : InfoOf(m_templateId).menu;
    // After a failure here no sample content is added and onShown is not scheduled.
    if (!InitSkinFrame(*this, menu, m_kind, m_menuBar, buttons, m_slider.get()))
        return -1;
    switch (m_kind) {
    case ScreenKind::Main:
        // DressPlaying changes what DressMain set up, hiding its list and taking the focus from
        // it, so it has to come second.
        DressMain();
        if (m_playing)
            DressPlaying();
        break;
    case ScreenKind::FolderSelection: DressFolderSelection(); break;
    case ScreenKind::Record: DressRecord(); break;
    case ScreenKind::Settings: DressSettings(); break;
    case ScreenKind::Alarm: DressAlarm(); break;
    case ScreenKind::About: DressAbout(); break;
    default: break;
    }
    // The callback uses this, so the screen must still exist at its first paint. An empty function
    // is not scheduled, as calling one would throw.
    if (m_onShown)
        platform::CallAfterFirstPaint(m_hWnd, [this] { m_onShown(*this); });
    return TRUE;
}

LRESULT GalleryScreen::OnLButtonDown(WPARAM, LPARAM lParam)
{
    HandleStartMenuCornerTap(m_kind, lParam);
    return 0;
}

LRESULT GalleryScreen::OnActivate(WPARAM, LPARAM)
{
    SkinFrameActivated(*this);
    return 0;
}

// Both fonts are made from the reference label; if it is missing or they cannot be made, the
// controls keep the fonts they have. The fonts are members since a control does not copy the font
// it is given. Ids the template lacks are skipped.
void GalleryScreen::SetFonts(int reference, std::initializer_list<int> labels, std::initializer_list<int> displays)
{
    CWnd* label = GetDlgItem(reference);
    if (!label || !CreateSkinFonts(*label, m_labelFont, m_displayFont))
        return;
    for (int id : labels)
        if (CWnd* each = GetDlgItem(id))
            each->SetFont(&m_labelFont);
    for (int id : displays)
        if (CWnd* each = GetDlgItem(id))
            each->SetFont(&m_displayFont);
}

void GalleryScreen::MakeTransparent(int id)
{
    auto label = std::make_unique<CTransparentStatic>();
    // If the control cannot be attached, the new object is dropped and the label stays as the
    // template made it.
    if (!label->SubclassDlgItem(static_cast<UINT>(id), this))
        return;
    label->ModifyStyle(0, 0x000D);
    label->SetBackgroundColor(kLabelColor);
    // Keeps the object as long as the screen, because the window's messages now go through it.
    m_labels[id] = std::move(label);
}

void GalleryScreen::DressMain()
{
    const LONG dpiX = LogPixelsX();
    m_list.SubclassDlgItem(IDC_RECORDINGS, this);
    m_list.MoveWindow(ScaleForDpi(7, dpiX, 96), ScaleForDpi(35, dpiX, 96), ScaleForDpi(225, dpiX, 96),
                      ScaleForDpi(86, dpiX, 96));
    SetFonts(IDC_FOLDER_LABEL, {IDC_FOLDER_LABEL, IDC_PLAY_FILE, IDC_DURATION, IDC_SPEED}, {IDC_TIME});
    MakeTransparent(IDC_FOLDER_LABEL);
    MakeTransparent(IDC_SPEED);
    CreateRecordingImages(m_images);
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    RECT client{};
    m_list.GetClientRect(&client);
    // The name column takes what the other parts leave: at 96 dpi, a client area 225 wide gives
    // 225 - 60 - 15 = 150. Room for the scroll bar is kept so that a vertical one would not force
    // a horizontal one.
    const int duration = ScaleForDpi(60, dpiX, 96), scrollBar = ScaleForDpi(15, dpiX, 96);
    m_list.InsertColumn(0, L"File Name", LVCFMT_LEFT, client.right - duration - scrollBar);
    m_list.InsertColumn(1, L"Duration", LVCFMT_RIGHT, duration);
    // With a width of 0 the path is stored in the row but not seen.
    m_list.InsertColumn(2, L"File Path", LVCFMT_LEFT, 0);
    const struct {
        const wchar_t* name;
        const wchar_t* length;
        int image;
    } rows[] = {{L"Shopping list", L"00:12", 0}, {L"Call Anna back", L"01:05", 1}, {L"Meeting notes", L"12:40", 0}};
    for (const auto& row : rows) {
        // Inserting at 0 pushes earlier rows down. The texts go to the index that comes back, so
        // they stay with their name wherever the list puts the row.
        const int at = m_list.InsertItem(0, row.name, row.image);
        m_list.SetItemText(at, 1, row.length);
        m_list.SetItemText(at, 2, std::wstring(L"\\My Documents\\Parlex\\") + row.name + L".wav");
    }
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_list.SetSelectionMark(0);
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    GetDlgItem(IDC_FOLDER_LABEL)->SetWindowText(L"\\My Documents\\Parlex");
    m_list.SetFocus();
}

// The second memo, 01:05 long, playing at 00:26.
void GalleryScreen::DressPlaying()
{
    m_waveform.SubclassDlgItem(IDC_WAVEFORM, this);
    // Moved before its width is read, because there is one peak for each pixel column of the final
    // size.
    MoveToSkinPlace(m_waveform, kWaveformPlace);
    RECT client{};
    m_waveform.GetClientRect(&client);
    // Words and the pauses between them, the same shape at any width.
    std::vector<float> peaks(static_cast<size_t>(client.right));
    for (size_t column = 0; column < peaks.size(); ++column) {
        // Position from 0 up to 1, which makes the shape independent of the width. The first sine
        // gives about five bursts, its negative halves cut to 0 as pauses. word stays within 0.9
        // and its last factor between 0.6 and 1, so peaks lie between 0.04 and 0.94.
        const double at = static_cast<double>(column) / static_cast<double>(peaks.size());
        const double word = std::max(0.0, std::sin(at * 31.0)) * (0.55 + 0.35 * std::sin(at * 7.0));
        peaks[column] = static_cast<float>(0.04 + word * (0.8 + 0.2 * std::sin(at * 211.0)));
    }
    m_waveform.SetPeaks(std::move(peaks));
    // Both controls show the same place in tenths of a second: 01:05 is 650 and 00:26 is 260,
    // matching the texts set below. The cast gives the list a single pointer type.
    for (CBitmapSlider* slider : {m_slider.get(), static_cast<CBitmapSlider*>(&m_waveform)}) {
        slider->SetRange(0, 650, FALSE);
        slider->SetPos(260);
    }
    m_waveform.ShowWindow(SW_SHOW);
    m_list.ShowWindow(SW_HIDE);
    for (int id : {IDC_FOLDER_BUTTON, IDC_PLAY})
        if (CWnd* hidden = GetDlgItem(id))
            hidden->ShowWindow(SW_HIDE);
    if (CWnd* pause = GetDlgItem(IDC_PAUSE))
        pause->ShowWindow(SW_SHOW);
    if (CWnd* record = GetDlgItem(IDC_RECORD))
        record->EnableWindow(FALSE);
    GetDlgItem(IDC_TIME)->SetWindowText(L"00:26");
    GetDlgItem(IDC_DURATION)->SetWindowText(L"01:05");
    GetDlgItem(IDC_PLAY_FILE)->SetWindowText(L"Call Anna back");
    // DressMain left the focus on the list, which is now hidden, so it moves to a key that can be
    // seen.
    if (CWnd* stop = GetDlgItem(IDC_STOP))
        stop->SetFocus();
}

void GalleryScreen::DressFolderSelection()
{
    MakeTransparent(IDC_INCLUDE_LABEL);
    m_tree.SubclassDlgItem(IDC_FOLDER_TREE, this);
    CreateFolderImages(m_images);
    m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    HTREEITEM root = m_tree.InsertItem(L"Internal Storage", 0, 0);
    // TVI_SORT orders the children by name, so Ideas stands above Interviews although it is added
    // later. Its handle is kept to select it at the end.
    m_tree.InsertItem(L"Interviews", 2, 2, root, TVI_SORT);
    HTREEITEM ideas = m_tree.InsertItem(L"Ideas", 2, 2, root, TVI_SORT);
    m_tree.InsertItem(L"External Storage", 1, 1);
    m_tree.SelectItem(ideas);
}

// The cast to CLevelMeter at the end holds because the constructor makes one for this kind of
// screen, and OnInitDialog calls this for no other.
void GalleryScreen::DressRecord()
{
    SetFonts(IDC_ELAPSED, {IDC_MAX_TIME, IDC_STATUS, IDC_RECORD_FILE}, {IDC_ELAPSED});
    MakeTransparent(IDC_STATUS);
    GetDlgItem(IDC_ELAPSED)->SetWindowText(L"00:07");
    GetDlgItem(IDC_MAX_TIME)->SetWindowText(L"312:40");
    GetDlgItem(IDC_RECORD_FILE)->SetWindowText(L"Dec 15 2026 0931.wav");
    // A voice at a fair level, its peak of the last moment a little higher.
    static_cast<CLevelMeter&>(*m_slider).ShowLevel(0.3f, 0.6f, 0);
}

void GalleryScreen::DressSettings()
{
    m_rates.SubclassDlgItem(IDC_SAMPLE_RATE, this);
    for (const wchar_t* rate : {L"8000", L"16000", L"22050", L"44100"})
        m_rates.AddString(rate);
    // Index 1 is 16000, as long as the list keeps the order in which the rates were added.
    m_rates.SetCurSel(1);
}

void GalleryScreen::DressAlarm()
{
    // A moment of its own rather than now: every showing looks the same.
    SYSTEMTIME moment{};
    moment.wYear = 2026;
    moment.wMonth = 12;
    moment.wDay = 15;
    // Counted from Sunday as 0, so 2 is Tuesday, the weekday of this date; change them together.
    moment.wDayOfWeek = 2;
    moment.wHour = 9;
    moment.wMinute = 31;
    // Both pickers get the whole moment and each shows its own part. SendMessage returns only
    // after the control has handled it, so pointing at a local variable is fine.
    for (UINT id : {IDC_ALARM_DATE, IDC_ALARM_TIME})
        if (CWnd* picker = GetDlgItem(static_cast<int>(id)))
            picker->SendMessage(DTM_SETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&moment));
}

void GalleryScreen::DressAbout()
{
    auto link = std::make_unique<CBitmapButton>();
    // Only an attached link is placed, given its picture and kept in m_buttons; otherwise the
    // object goes when the function returns. The same bitmap serves all four states, so the link
    // looks alike in each.
    if (link->SubclassDlgItem(IDC_HOME_PAGE, this)) {
        const LONG dpiX = LogPixelsX(), dpiY = LogPixelsY();
        link->MoveWindow(ScaleForDpi(47, dpiX, 96), ScaleForDpi(128, dpiY, 96), ScaleForDpi(146, dpiX, 96),
                         ScaleForDpi(20, dpiY, 96));
        link->LoadBitmaps(IDB_HOME_PAGE, IDB_HOME_PAGE, IDB_HOME_PAGE, IDB_HOME_PAGE);
        m_buttons[IDC_HOME_PAGE] = std::move(link);
    }
    SetFonts(IDC_PRODUCT_NAME, {IDC_VERSION, IDC_COPYRIGHT}, {IDC_PRODUCT_NAME});
}
