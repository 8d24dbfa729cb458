#include "recorder/skin/SkinFonts.h"

BOOL CreateSkinFonts(CWnd& referenceLabel, CFont& labelFont, CFont& displayFont)
{
    CFont* font = referenceLabel.GetFont();
    LOGFONTW logFont;
    if (!font || font->GetLogFont(&logFont) != static_cast<int>(sizeof logFont))
        return FALSE;
    LOGFONTW label = logFont;
    label.lfWeight = FW_BOLD;
    label.lfQuality = ANTIALIASED_QUALITY;
    LOGFONTW display = logFont;
    display.lfHeight = -18;  // a character height of 18 pixels, not scaled
    display.lfWeight = FW_BOLD;
    display.lfQuality = ANTIALIASED_QUALITY;
    return labelFont.CreateFontIndirect(&label) && displayFont.CreateFontIndirect(&display);
}
