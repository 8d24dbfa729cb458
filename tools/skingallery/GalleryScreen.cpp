#include "tools/skingallery/GalleryScreen.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "recorder/resources/Resources.h"
#include "recorder/skin/SkinFonts.h"
#include "recorder/skin/SkinFrame.h"
#include "recorder/skin/SkinImages.h"

namespace {

struct ScreenInfo {
    UINT templateId;
    UINT menu;
    ScreenKind kind;
};

constexpr ScreenInfo kScreens[] = {
    {resources::IDD_MAIN, resources::IDR_MAIN_MENU, ScreenKind::Main},
    {resources::IDD_FOLDER_SELECT, resources::IDR_FOLDER_MENU, ScreenKind::FolderSelection},
    {resources::IDD_RECORD, resources::IDR_RECORDING_MENU, ScreenKind::Record},
    {resources::IDD_SETTINGS, resources::IDR_OK_CANCEL_MENU, ScreenKind::Settings},
    {resources::IDD_ALARM, resources::IDR_OK_CANCEL_MENU, ScreenKind::Alarm},
    {resources::IDD_ABOUT, resources::IDR_ABOUT_MENU, ScreenKind::About},
};

const ScreenInfo& InfoOf(UINT templateId)
{
    for (const ScreenInfo& info : kScreens)
        if (info.templateId == templateId)
            return info;
    return kScreens[0];
}

// Runs a function once, after the widget's first paint has been handled.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, std::function<void()> then) : QObject(widget), m_then(std::move(then))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::move(m_then));
            m_then = nullptr;
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

constexpr int kSkinButtons[] = {1028, 1034, 1007, 1043, 1044, 1059, 1008, 1020, 1046, 1045};

}  // namespace

GalleryScreen::GalleryScreen(UINT templateId, std::function<void(GalleryScreen&)> onShown)
    : CDialog(templateId), m_templateId(templateId), m_kind(InfoOf(templateId).kind), m_onShown(std::move(onShown))
{
}

GalleryScreen::~GalleryScreen() = default;

const MessageMap* GalleryScreen::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {MapMessage(WM_LBUTTONDOWN, &GalleryScreen::OnLButtonDown),
                                 MapMessage(WM_ACTIVATE, &GalleryScreen::OnActivate)}};
    return &map;
}

BOOL GalleryScreen::OnInitDialog()
{
    CDialog::OnInitDialog();
    std::map<int, CBitmapButton*> buttons;
    for (int id : kSkinButtons) {
        if (!GetDlgItem(id))
            continue;
        auto button = std::make_unique<CBitmapButton>();
        button->SubclassDlgItem(static_cast<UINT>(id), this);
        buttons[id] = button.get();
        m_buttons[id] = std::move(button);
    }
    const int sliderId = GetDlgItem(1050) ? 1050 : 1063;
    m_slider.SubclassDlgItem(static_cast<UINT>(sliderId), this);
    if (!InitSkinFrame(*this, InfoOf(m_templateId).menu, m_kind, m_menuBar, buttons, &m_slider))
        return -1;
    switch (m_kind) {
    case ScreenKind::Main: DressMain(); break;
    case ScreenKind::FolderSelection: DressFolderSelection(); break;
    case ScreenKind::Record: DressRecord(); break;
    case ScreenKind::Settings: DressSettings(); break;
    case ScreenKind::About: DressAbout(); break;
    default: break;
    }
    if (m_onShown)
        new FirstPaint(Widget(), [this] { m_onShown(*this); });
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
    if (!label->SubclassDlgItem(static_cast<UINT>(id), this))
        return;
    label->ModifyStyle(0, 0x000D);
    label->SetBackgroundColor(kLabelColor);
    m_labels[id] = std::move(label);
}

void GalleryScreen::DressMain()
{
    const LONG dpiX = LogPixelsX();
    m_list.SubclassDlgItem(1024, this);
    m_list.MoveWindow(ScaleForDpi(7, dpiX, 96), ScaleForDpi(35, dpiX, 96), ScaleForDpi(225, dpiX, 96),
                      ScaleForDpi(86, dpiX, 96));
    SetFonts(1023, {1023, 1061, 1064, 1066}, {1047});
    MakeTransparent(1023);
    MakeTransparent(1066);
    CreateRecordingImages(m_images);
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    RECT client{};
    m_list.GetClientRect(&client);
    const int duration = 60;
    m_list.InsertColumn(0, L"File Name", LVCFMT_LEFT, client.right - duration - 15);
    m_list.InsertColumn(1, L"Duration", LVCFMT_RIGHT, duration);
    m_list.InsertColumn(2, L"File Path", LVCFMT_LEFT, 0);
    const struct {
        const wchar_t* name;
        const wchar_t* length;
        int image;
    } rows[] = {{L"Shopping list", L"00:12", 0}, {L"Call Anna back", L"01:05", 1}, {L"Meeting notes", L"12:40", 0}};
    for (const auto& row : rows) {
        const int at = m_list.InsertItem(0, row.name, row.image);
        m_list.SetItemText(at, 1, row.length);
        m_list.SetItemText(at, 2, std::wstring(L"\\My Documents\\Parlex\\") + row.name + L".wav");
    }
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_list.SetSelectionMark(0);
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    GetDlgItem(1023)->SetWindowText(L"\\My Documents\\Parlex");
    m_list.SetFocus();
}

void GalleryScreen::DressFolderSelection()
{
    MakeTransparent(1071);
    m_tree.SubclassDlgItem(1019, this);
    CreateFolderImages(m_images);
    m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    HTREEITEM root = m_tree.InsertItem(L"Internal Storage", 0, 0);
    m_tree.InsertItem(L"Interviews", 2, 2, root, TVI_SORT);
    HTREEITEM ideas = m_tree.InsertItem(L"Ideas", 2, 2, root, TVI_SORT);
    m_tree.InsertItem(L"External Storage", 1, 1);
    m_tree.SelectItem(ideas);
}

void GalleryScreen::DressRecord()
{
    SetFonts(1030, {1051, 1065, 1067}, {1030});
    MakeTransparent(1065);
    GetDlgItem(1030)->SetWindowText(L"00:07");
    GetDlgItem(1051)->SetWindowText(L"312:40");
    GetDlgItem(1067)->SetWindowText(L"Dec 15 2026 0931.wav");
}

void GalleryScreen::DressSettings()
{
    m_rates.SubclassDlgItem(1052, this);
    for (const wchar_t* rate : {L"8000", L"16000", L"22050", L"44100"})
        m_rates.AddString(rate);
    m_rates.SetCurSel(1);
}

void GalleryScreen::DressAbout()
{
    auto link = std::make_unique<CBitmapButton>();
    if (link->SubclassDlgItem(1058, this)) {
        const LONG dpiX = LogPixelsX(), dpiY = LogPixelsY();
        link->MoveWindow(ScaleForDpi(47, dpiX, 96), ScaleForDpi(128, dpiY, 96), ScaleForDpi(146, dpiX, 96),
                         ScaleForDpi(20, dpiY, 96));
        link->LoadBitmaps(173, 173, 173, 173);
        m_buttons[1058] = std::move(link);
    }
    SetFonts(1074, {1073, 1072}, {1074});
}
