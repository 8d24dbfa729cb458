// The small pictures of the skin's lists: the recordings list's microphone
// and alarm clock, and the folder tree's storage, card and folder.
#pragma once

#include "platform/classlib/classlib.h"

// Images 0 (a microphone, bitmap 175) and 1 (an alarm clock, bitmap 176),
// 16 x 16 of the 96-dpi screen's pixels, with pure green transparent.
void CreateRecordingImages(CImageList& images);
// Images 0 (the internal storage, icon 165), 1 (a storage card, 166) and
// 2 (a folder, 167), 16 x 16 of the 96-dpi screen's pixels.
void CreateFolderImages(CImageList& images);
