#include "recorder/skin/SkinImages.h"

#include "recorder/resources/Resources.h"

void CreateRecordingImages(CImageList& images)
{
    images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 5);
    for (UINT id : {resources::IDB_LIST_RECORDING, resources::IDB_LIST_ALARM}) {
        CBitmap bitmap;
        if (bitmap.LoadBitmap(id))
            images.Add(&bitmap, RGB(0, 255, 0));
    }
}

void CreateFolderImages(CImageList& images)
{
    images.Create(16, 16, ILC_COLOR8, 3, 5);
    for (UINT id : {resources::IDI_STORAGE, resources::IDI_STORAGE_CARD, resources::IDI_FOLDER}) {
        HICON icon = LoadIconW(nullptr, id);
        images.Add(icon);
        DestroyIcon(icon);
    }
}
