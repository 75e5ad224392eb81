// Reads a view item and its attached documents for the object page.
#pragma once

#include "objectpage/pageitem.h"

class CQVDBConnect;

class CPageItemReader
{
public:
    // Reads the item named by (view, path, code). Database failures leave what was read so far
    // and put their text in m_strError.
    CPageItem Read(const CString& strViewName, const CString& strPathName, const CString& strCode);

    CString m_strError;

private:
    void ReadDetails(CQVDBConnect* pConnect, CPageItem& item);
    void ReadDocuments(CQVDBConnect* pConnect, CPageItem& item);
};
