// Image list: equal-sized images cut from one bitmap, the mask colour made transparent.
#pragma once

#include "platform/windef.h"

constexpr UINT ILC_MASK = 0x1;
constexpr UINT ILC_COLOR24 = 0x18;
constexpr UINT ILC_COLOR32 = 0x20;
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

class CImageList
{
public:
    CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    ~CImageList();

    // From the bitmap resource nBitmapID of the current module: images cx wide and as high as the
    // bitmap; pixels of crMask become transparent. FALSE when the bitmap is not found.
    BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
    // An empty list of images cx x cy.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    BOOL DeleteImageList();

    int GetImageCount() const;
    COLORREF SetBkColor(COLORREF cr); // result: the previous one
    COLORREF GetBkColor() const;
    BOOL GetImageSize(int* pcx, int* pcy) const;

    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }

    HIMAGELIST m_hImageList = nullptr; // counted: a control that uses the list keeps it alive
};
