// What the object page shows of one view item, as read from the database.
#pragma once

#include "platform/cstring.h"

#include <vector>

struct CPageDocument
{
    CString strDocId;
    CString strDocName;
    CString strFileName;
    CString strCreateUser;
    CString strCreateDate;
    CString strCheckedOutBy; // empty unless someone holds a check-out
};

struct CPageItem
{
    bool bFound = false; // the row exists
    CString strViewName;
    CString strPathName;
    CString strCode;
    CString strUpCode;
    CString strProductDwgCode;
    CString strPartCode;
    CString strCodeRemark;
    CString strOther[4];
    std::vector<CPageDocument> documents;
};
