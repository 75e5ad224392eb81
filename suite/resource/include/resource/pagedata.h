// The record a view sends to the object page with "SetPageData". The page reads it in place, so
// the field order and types are fixed: each text is one pointer-sized string handle, integers are
// 32-bit, the item is a tree cursor (item handle, then tree). Fields are numbered from 1.
#pragma once

#include "platform/cstring.h"
#include "resource/treecursor.h"

#include <cstddef>
#include <cstdint>

struct PageData
{
    CString strObjectKind; // 1: "工程资源" for view items
    CString strText2;      // 2
    CString strText3;      // 3
    CString strText4;      // 4
    std::int32_t nValue5;  // 5
    CString strText6;      // 6
    CString strText7;      // 7
    CString strText8;      // 8
    std::int32_t nValue9;  // 9
    CString strText10;     // 10
    CString strViewName;   // 11: the item's ViewName; empty for the root item
    CString strPathName;   // 12: the item's PathName; empty for the root item
    CString strCode;       // 13: the item's Code (its label); empty for the root item
    CString strText14;     // 14
    CString strText15;     // 15
    CTreeCursor treeItem;  // 16
    CString strText17;     // 17
    CString strText18;     // 18

    PageData() : nValue5(0), nValue9(0) {}
};

namespace pagedata_layout
{
// Every field fills one pointer-sized slot (an integer is padded to one), the cursor two.
constexpr std::size_t P = sizeof(void*);
static_assert(sizeof(CString) == P && sizeof(std::int32_t) == 4 && alignof(CString) == P);
static_assert(sizeof(CTreeCursor) == 2 * P);
static_assert(offsetof(PageData, strObjectKind) == 0 * P);
static_assert(offsetof(PageData, strText2) == 1 * P);
static_assert(offsetof(PageData, strText4) == 3 * P);
static_assert(offsetof(PageData, nValue5) == 4 * P);
static_assert(offsetof(PageData, strText6) == 5 * P);
static_assert(offsetof(PageData, nValue9) == 8 * P);
static_assert(offsetof(PageData, strText10) == 9 * P);
static_assert(offsetof(PageData, strViewName) == 10 * P);
static_assert(offsetof(PageData, strPathName) == 11 * P);
static_assert(offsetof(PageData, strCode) == 12 * P);
static_assert(offsetof(PageData, strText15) == 14 * P);
static_assert(offsetof(PageData, treeItem) == 15 * P);
static_assert(offsetof(PageData, strText17) == 17 * P);
static_assert(offsetof(PageData, strText18) == 18 * P);
static_assert(sizeof(PageData) == 19 * P);
} // namespace pagedata_layout
