/*
 * Derives two bold fonts from one label's font, changing the height only for the second.
 */
#include "recorder/skin/SkinFonts.h"

#include "recorder/skin/Scaling.h"

BOOL CreateSkinFonts(CWnd& referenceLabel, CFont& labelFont, CFont& displayFont)
{
    CFont* font = referenceLabel.GetFont();
    LOGFONTW logFont;
    if (!font || font->GetLogFont(&logFont) != static_cast<int>(sizeof logFont))
        return FALSE;
    LOGFONTW label = logFont;
    label.lfWeight = FW_BOLD;
    label.lfQuality = ANTIALIASED_QUALITY;
    // A negative height asks for character height and not cell height; at 192 dpi it is -36.
    LOGFONTW display = logFont;
    // A character height of 18 of the 96-dpi screen's pixels.
    display.lfHeight = -ScaleForDpi(18, LogPixelsY(), 96);
    display.lfWeight = FW_BOLD;
    display.lfQuality = ANTIALIASED_QUALITY;
    // The display font is not attempted when the label font fails.
    return labelFont.CreateFontIndirect(&label) && displayFont.CreateFontIndirect(&display);
}
