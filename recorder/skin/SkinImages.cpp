#include "recorder/skin/SkinImages.h"

void CreateRecordingImages(CImageList& images)
{
    images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 5);
    for (UINT id : {175u, 176u}) {
        CBitmap bitmap;
        if (bitmap.LoadBitmap(id))
            images.Add(&bitmap, RGB(0, 255, 0));
    }
}

void CreateFolderImages(CImageList& images)
{
    images.Create(16, 16, ILC_COLOR8, 3, 5);
    for (UINT id : {165u, 166u, 167u}) {
        HICON icon = LoadIconW(nullptr, id);
        images.Add(icon);
        DestroyIcon(icon);
    }
}
