// Selecting an item named by its path: "field 1@^path@^field 3", the path made of labels each
// closed by a backslash, searched from the top of the tree.
#include "resourcemainview.h"

#include "resourceviewres.h"

namespace
{
constexpr std::string_view kFieldSeparator = "@^";

// The text between the first and the second separator (to the end without a second); empty
// without a first. Separators count only where a character starts.
CString LocationPath(std::string_view argument)
{
    const int nFirst = gbk::Find(argument, kFieldSeparator);
    if (nFirst < 0)
        return {};
    const std::string_view rest = argument.substr(static_cast<size_t>(nFirst) + kFieldSeparator.size());
    const int nSecond = gbk::Find(rest, kFieldSeparator);
    return CString(nSecond < 0 ? rest : rest.substr(0, static_cast<size_t>(nSecond)));
}
} // namespace

int CResourceMainView::LocateItem(const char* pszArgument)
{
    if (!pszArgument || !*pszArgument)
        return 0;
    const CString strPath = LocationPath(pszArgument);
    const CTreeCursor found = FindItemByPath(m_tree.GetRootItem(), strPath);
    if (!found.IsNull())
        SelectItem(found);
    return 1;
}

CTreeCursor CResourceMainView::FindItemByPath(CTreeCursor start, CString strPath)
{
    const CTreeCursor none(nullptr, &m_tree);
    if (strPath.IsEmpty())
        return none;
    const int nSlash = gbk::Find(strPath.View(), "\\");
    if (nSlash < 0)
        return none;
    const CString strHead = strPath.Left(nSlash);
    const CString strRest = strPath.Mid(nSlash + 1);
    if (strRest.IsEmpty() && !start.IsNull())
    {
        CString strStartLabel = start.GetText();
        if (strStartLabel.Trim() == strHead)
            return start;
    }
    for (CTreeCursor child = start.GetChild(); !child.IsNull(); child = child.GetNextSibling())
    {
        if (child.GetText() != strHead)
            continue;
        return strRest.IsEmpty() ? child : FindItemByPath(child, strRest);
    }
    return none;
}

bool CResourceMainView::ShowFoundItem(const CString& strView, const CString& strLocatePath)
{
    AFX_MANAGE_STATE(&ResourceViewModule());
    if (strView.CompareNoCase(m_strViewName) != 0)
    {
        const int nIndex = m_comboView.FindStringExact(-1, strView);
        if (nIndex < 0)
            return false;
        m_comboView.SetCurSel(nIndex);
        OnSelChangeViewCombo();
        if (strView.CompareNoCase(m_strViewName) != 0)
            return false;
    }
    const CTreeCursor found = FindItemByPath(m_tree.GetRootItem(), strLocatePath);
    if (found.IsNull())
        return false;
    SelectItem(found);
    m_tree.SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(found.GetItem()));
    return true;
}
