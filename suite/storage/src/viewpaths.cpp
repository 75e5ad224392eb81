#include "storage/viewpaths.h"

bool CViewPaths::IsTopLevelPath(const CString& strViewName, const CString& strPathName)
{
    return strPathName.IsEmpty() || strPathName.CompareNoCase(strViewName) == 0;
}

CString CViewPaths::EffectivePath(const CString& strViewName, const CString& strPathName)
{
    return strPathName.IsEmpty() ? strViewName : strPathName;
}

CString CViewPaths::ChildPrefix(const CString& strViewName, const CString& strPathName,
                                const CString& strCode)
{
    if (IsTopLevelPath(strViewName, strPathName))
        return strCode + "\\";
    return strPathName + strCode + "\\";
}

CString CViewPaths::EscapeLikePrefix(const CString& strPrefix)
{
    const char* p = strPrefix.GetString();
    const int n = strPrefix.GetLength();
    CString strPattern;
    for (int i = 0; i < n;)
    {
        const int nChar = gbk::CharLength(p, i, n);
        // A trail byte may look like '_'; only a character of its own is a wildcard.
        if (nChar == 1 && (p[i] == '%' || p[i] == '_' || p[i] == LikeEscape))
            strPattern += LikeEscape;
        strPattern.Append(p + i, nChar);
        i += nChar;
    }
    strPattern += '%';
    return strPattern;
}
