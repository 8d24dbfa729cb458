#include "recorder/skin/SkinFrame.h"

const std::vector<SkinButtonLayout>& SkinButtonLayouts()
{
    // The five common buttons first, in the order their bitmaps are loaded.
    static const std::vector<SkinButtonLayout> layouts = {
        {1028, {101, 170, 38, 38}, {148, 148, 149, 148}, {148, 181, 149, 148}, {148, 181, 149, 148}},
        {1034, {139, 179, 32, 17}, {144, 144, 145, 144}, {144, 178, 145, 144}, {144, 178, 145, 144}},
        {1007, {69, 179, 32, 17}, {150, 150, 151, 150}, {150, 182, 151, 150}, {150, 182, 151, 150}},
        {1043, {42, 179, 24, 17}, {146, 146, 147, 146}, {146, 180, 147, 146}, {146, 180, 147, 146}},
        {1044, {174, 179, 24, 17}, {142, 142, 143, 142}, {142, 177, 143, 142}, {142, 177, 143, 142}},
        {1059, {139, 179, 32, 17}, {0, 0, 0, 0}, {152, 179, 153, 152}, {0, 0, 0, 0}},
        {1008, {101, 170, 38, 38}, {0, 0, 0, 0}, {0, 0, 0, 0}, {162, 183, 163, 162}},
        {1020, {213, 130, 20, 18}, {0, 0, 0, 0}, {158, 158, 159, 158}, {0, 0, 0, 0}},
        {1046, {2, 156, 16, 9}, {0, 0, 0, 0}, {161, 161, 161, 161}, {0, 0, 0, 0}},
        {1045, {222, 156, 16, 9}, {0, 0, 0, 0}, {160, 160, 160, 160}, {0, 0, 0, 0}},
    };
    return layouts;
}

namespace {

const UINT* BitmapsFor(const SkinButtonLayout& layout, ScreenKind screen)
{
    const UINT* ids = screen == ScreenKind::Main ? layout.main : screen == ScreenKind::Record ? layout.record : layout.others;
    return ids[0] ? ids : nullptr;
}

void FullScreen(CDialog& dialog)
{
    SHFullScreen(dialog.m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    dialog.MoveWindow(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
}

}  // namespace

BOOL InitSkinFrame(CDialog& dialog, UINT menuId, ScreenKind screen, CCommandBar& menuBar,
                   const std::map<int, CBitmapButton*>& buttons, CBitmapSlider* slider)
{
    if (!menuBar.Create(&dialog) || !menuBar.InsertMenuBar(menuId))
        return FALSE;
    FullScreen(dialog);
    // Every button to its place first, then the bitmaps, in table order.
    const LONG dpiX = LogPixelsX(), dpiY = LogPixelsY();
    for (const SkinButtonLayout& layout : SkinButtonLayouts()) {
        const auto button = buttons.find(layout.id);
        if (button == buttons.end() || !BitmapsFor(layout, screen))
            continue;
        button->second->MoveWindow(ScaleForDpi(layout.rect.left, dpiX, 96), ScaleForDpi(layout.rect.top, dpiY, 96),
                                   ScaleForDpi(layout.rect.right, dpiX, 96), ScaleForDpi(layout.rect.bottom, dpiY, 96),
                                   TRUE);
    }
    for (const SkinButtonLayout& layout : SkinButtonLayouts()) {
        const auto button = buttons.find(layout.id);
        const UINT* ids = BitmapsFor(layout, screen);
        if (button != buttons.end() && ids)
            button->second->LoadBitmaps(ids[0], ids[1], ids[2], ids[3]);
    }
    if (slider) {
        slider->MoveWindow(kSkinSliderRect.left, kSkinSliderRect.top, kSkinSliderRect.right, kSkinSliderRect.bottom, TRUE);
        slider->SetBitmaps(154, 155, 156, 157);
    }
    return TRUE;
}

void SkinFrameActivated(CDialog& dialog) { FullScreen(dialog); }
