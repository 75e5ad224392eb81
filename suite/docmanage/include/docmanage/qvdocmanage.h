// The document management that the view's document command opens.
#pragma once

#include "platform/cstring.h"

class CQVDocManage
{
public:
    // Arguments in this order: drawing code, part code, mode (always 1 from the view), kind (item
    // data, or 1), path name, label (Code), view name, Other1..Other4. Shows the modal document
    // dialog of the item named by view, path and label; returns 1 when documents were attached, versions
    // added or check-outs taken or ended.
    static int NewAddDocuments(const CString& strProductDwgCode, const CString& strPartCode, int nMode,
                               int nKind, const CString& strPathName, const CString& strCode,
                               const CString& strViewName, const CString& strOther1, const CString& strOther2,
                               const CString& strOther3, const CString& strOther4);
};
