// The values of one row of QvresAll_View, as the item editor writes them.
#pragma once

#include "platform/cstring.h"

struct CViewItemRow
{
    CString strViewName;
    CString strPathName;
    CString strUpCode;
    CString strCode;
    CString strProductDwgCode;
    CString strPartCode;
    CString strCodeRemark;
    CString strCreateWay; // "H" by hand, "A" bound to a part
    CString strOther[4];  // Other1..Other4
};
