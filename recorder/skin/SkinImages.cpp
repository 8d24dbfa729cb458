/*
 * Fills the image lists of the recordings list and the folder tree, with the picture size scaled
 * from 96 dpi to the screen's. The order of adding gives each picture its index, so the id arrays
 * must keep theirs.
 */
#include "recorder/skin/SkinImages.h"

#include "recorder/resources/Resources.h"
#include "recorder/skin/Scaling.h"

namespace {

// The lists' pictures are 16 pixels of the 96-dpi screen.
int ImageSize() { return ScaleForDpi(16, LogPixelsY(), 96); }

}  // namespace

void CreateRecordingImages(CImageList& images)
{
    // ILC_MASK gives the list a mask, which Add fills from the bitmap's pure green pixels.
    images.Create(ImageSize(), ImageSize(), ILC_COLOR8 | ILC_MASK, 2, 5);
    for (UINT id : {resources::IDB_LIST_RECORDING, resources::IDB_LIST_ALARM}) {
        CBitmap bitmap;
        if (bitmap.LoadBitmap(id))
            images.Add(&bitmap, RGB(0, 255, 0));
    }
}

void CreateFolderImages(CImageList& images)
{
    images.Create(ImageSize(), ImageSize(), ILC_COLOR8, 3, 5);
    for (UINT id : {resources::IDI_STORAGE, resources::IDI_STORAGE_CARD, resources::IDI_FOLDER}) {
        HICON icon = LoadIconW(nullptr, id);
        images.Add(icon);
        DestroyIcon(icon);
    }
}
