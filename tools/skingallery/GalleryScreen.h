// One screen's template dressed as the program dresses it when it opens
// (frame, menu bar, skin layout, fonts, transparent labels), with a little
// sample content and no behaviour of its own beyond the frame's.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/classlib/classlib.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/skin/BitmapSlider.h"
#include "recorder/skin/LevelMeter.h"
#include "recorder/skin/MyListCtrl.h"
#include "recorder/skin/Scaling.h"
#include "recorder/skin/TransparentStatic.h"
#include "recorder/skin/WaveformCtrl.h"

class GalleryScreen : public CDialog {
public:
    // onShown runs once, after the screen's first paint. playing: the main
    // screen as while a memo plays (its waveform, the pause key, the
    // playing menu) rather than at rest.
    GalleryScreen(UINT templateId, bool playing, std::function<void(GalleryScreen&)> onShown);
    ~GalleryScreen() override;

    UINT TemplateId() const { return m_templateId; }
    BOOL OnInitDialog() override;

protected:
    const MessageMap* GetMessageMap() const override;

private:
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    void DressMain();
    void DressPlaying();
    void DressFolderSelection();
    void DressRecord();
    void DressSettings();
    void DressAlarm();
    void DressAbout();
    // The screen's two fonts from a label, set as the screen sets them.
    void SetFonts(int reference, std::initializer_list<int> labels, std::initializer_list<int> displays);
    void MakeTransparent(int id);

    UINT m_templateId;
    ScreenKind m_kind;
    bool m_playing;
    std::function<void(GalleryScreen&)> m_onShown;
    CCommandBar m_menuBar;
    std::map<int, std::unique_ptr<CBitmapButton>> m_buttons;
    std::unique_ptr<CBitmapSlider> m_slider;  // the record screen's is its level meter
    CWaveformCtrl m_waveform;
    CMyListCtrl m_list;
    CTreeCtrl m_tree;
    CComboBox m_rates;
    CImageList m_images;
    CFont m_labelFont;
    CFont m_displayFont;
    std::map<int, std::unique_ptr<CTransparentStatic>> m_labels;
};
