// The label for text on the skin's beige strip: it fills its background
// with the strip's colour and draws its text on it without a box.
#pragma once

#include "platform/classlib/classlib.h"
#include "recorder/skin/SkinPalette.h"

// The skin's label colour, the beige of the label strip.
inline constexpr COLORREF kLabelColor = skin::kLabelStrip.Ref();

class CTransparentStatic : public CStatic {
public:
    ~CTransparentStatic() override = default;
    // Stores the colour; the label repaints when it next paints.
    void SetBackgroundColor(COLORREF color) { m_backgroundColor = color; }
    // The text, or as much of its end as fits after "...": the end of a
    // path says most.
    void SetTextShowingItsEnd(const std::wstring& text);

protected:
    const MessageMap* GetMessageMap() const override;

private:
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);

    COLORREF m_backgroundColor = kLabelColor;
};
