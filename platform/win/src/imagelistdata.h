// The counted data behind an HIMAGELIST.
#pragma once

#include "platform/windef.h"

#include <QIcon>
#include <QImage>
#include <QSize>

#include <vector>

struct _IMAGELIST
{
    int nRefs = 1;
    int cx = 0;
    int cy = 0;
    COLORREF crBk = 0xFFFFFFFF;
    std::vector<QImage> images;
    std::vector<QIcon> icons; // made on first use, on the GUI thread
};

void QvAddRefImageList(HIMAGELIST hImageList);
void QvReleaseImageList(HIMAGELIST hImageList);
QIcon QvImageListIcon(HIMAGELIST hImageList, int nImage);
QSize QvImageListSize(HIMAGELIST hImageList);
