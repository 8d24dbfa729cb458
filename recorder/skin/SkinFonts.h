// The two fonts of the skinned screens, derived from the dialog font of a
// reference label: the label font (bold, antialiased) and the display font
// (bold, antialiased, 18 pixels high on every display).
#pragma once

#include "platform/classlib/classlib.h"

// Fills the two (empty) fonts from the reference label's font. FALSE when
// the label has no font to read.
BOOL CreateSkinFonts(CWnd& referenceLabel, CFont& labelFont, CFont& displayFont);
