/*
 * Cuts a bitmap resource into equal images and shares them through a reference-counted handle.
 * CImageList holds one reference and drops it on deletion or before taking a new list, while other
 * holders keep the data alive through QvAddRefImageList and QvReleaseImageList. Icons are derived
 * from the stored images when first asked for and cached beside them.
 */
#include "platform/imagelist.h"

#include "imagelistdata.h"
#include "platform/module.h"
#include "platform/qtbridge.h"

#include <QPixmap>

void QvAddRefImageList(HIMAGELIST hImageList)
{
    if (hImageList)
        ++hImageList->nRefs;
}

void QvReleaseImageList(HIMAGELIST hImageList)
{
    // The count starts at 1 for the creator, so the data goes when the creator and every added
    // reference have released it. The handle must not be used after the last release.
    if (hImageList && --hImageList->nRefs == 0)
        delete hImageList;
}

QIcon QvImageListIcon(HIMAGELIST hImageList, int nImage)
{
    if (!hImageList || nImage < 0 || nImage >= static_cast<int>(hImageList->images.size()))
        return {};
    // The cache must match the images one to one. If the counts differ it is reset to empty icons,
    // which are then filled one at a time on request.
    if (hImageList->icons.size() != hImageList->images.size())
        hImageList->icons.assign(hImageList->images.size(), QIcon());
    QIcon& icon = hImageList->icons[static_cast<size_t>(nImage)];
    if (icon.isNull())
        icon = QIcon(QPixmap::fromImage(hImageList->images[static_cast<size_t>(nImage)]));
    return icon;
}

QSize QvImageListSize(HIMAGELIST hImageList)
{
    return hImageList ? QSize(hImageList->cx, hImageList->cy) : QSize();
}

QImage AfxGetImageListImage(HIMAGELIST hImageList, int nImage)
{
    if (!hImageList || nImage < 0 || nImage >= static_cast<int>(hImageList->images.size()))
        return {};
    return hImageList->images[static_cast<size_t>(nImage)];
}

CImageList::CImageList() = default;

CImageList::~CImageList()
{
    DeleteImageList();
}

// Treats the bitmap as one horizontal strip, each image cx wide and as high as the bitmap. The
// previous list is dropped after loading has succeeded, so a failure leaves it in place.
BOOL CImageList::Create(UINT nBitmapID, int cx, int, COLORREF crMask)
{
    const std::vector<unsigned char>* pBytes = AfxFindBitmap(nBitmapID);
    if (!pBytes || cx <= 0)
        return FALSE;
    QImage bitmap;
    if (!bitmap.loadFromData(pBytes->data(), static_cast<int>(pBytes->size())))
        return FALSE;
    bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (crMask != CLR_NONE)
    {
        // COLORREF and QRgb order their channels differently, so the colour is taken apart and
        // rebuilt. Alpha is masked out of the comparison below, and matching pixels become fully
        // transparent.
        const QRgb mask = qRgb(GetRValue(crMask), GetGValue(crMask), GetBValue(crMask));
        for (int y = 0; y < bitmap.height(); ++y)
        {
            auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
            for (int x = 0; x < bitmap.width(); ++x)
            {
                if ((line[x] & 0xFFFFFF) == (mask & 0xFFFFFF))
                    line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    DeleteImageList();
    m_hImageList = new _IMAGELIST();
    m_hImageList->cx = cx;
    m_hImageList->cy = bitmap.height();
    // A remainder narrower than cx is left out: a strip 50 wide with cx 16 gives images at 0, 16
    // and 32, and the last 2 columns are ignored.
    for (int x = 0; x + cx <= bitmap.width(); x += cx)
        m_hImageList->images.push_back(bitmap.copy(x, 0, cx, bitmap.height()));
    return TRUE;
}

BOOL CImageList::Create(int cx, int cy, UINT, int, int)
{
    if (cx <= 0 || cy <= 0)
        return FALSE;
    DeleteImageList();
    m_hImageList = new _IMAGELIST();
    m_hImageList->cx = cx;
    m_hImageList->cy = cy;
    return TRUE;
}

// Gives up this object's reference; the images survive if someone else holds one. FALSE means
// there was no list.
BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    QvReleaseImageList(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}

int CImageList::GetImageCount() const
{
    return m_hImageList ? static_cast<int>(m_hImageList->images.size()) : 0;
}

// Returns the previous colour, which is CLR_NONE for a fresh list as well as for a missing one.
COLORREF CImageList::SetBkColor(COLORREF cr)
{
    if (!m_hImageList)
        return CLR_NONE;
    const COLORREF old = m_hImageList->crBk;
    m_hImageList->crBk = cr;
    return old;
}

COLORREF CImageList::GetBkColor() const
{
    return m_hImageList ? m_hImageList->crBk : CLR_NONE;
}

BOOL CImageList::GetImageSize(int* pcx, int* pcy) const
{
    if (!m_hImageList)
        return FALSE;
    if (pcx)
        *pcx = m_hImageList->cx;
    if (pcy)
        *pcy = m_hImageList->cy;
    return TRUE;
}
