// Document management of the current item.
#include "viewtreemenu.h"

#include "resourcemainview.h"

#include "docmanage/qvdocmanage.h"
#include "resdata/viewstatements.h"

void CViewTreeMenu::ManageDocuments()
{
    if (!m_pView)
        return;
    CResourceMainView& view = *m_pView;
    const CString strLabel = m_curItem.GetText();
    if (view.m_strCurPath.IsEmpty())
        view.m_strCurPath = view.m_strViewName;
    const int nItemData = static_cast<int>(view.m_tree.GetItemData(m_curItem));
    view.m_nRowCount = view.m_rowPathNames.GetSize();

    CString strProductDwgCode;
    CString strPartCode;
    int nKind = 1;
    const int nRow = view.FindRow(view.m_strCurPath, strLabel);
    if (nRow >= 0)
    {
        strProductDwgCode = view.m_rowProductDwgCodes[nRow];
        strPartCode = view.m_rowPartCodes[nRow];
        nKind = nItemData;
    }

    CString strOther[4];
    for (int n = 1; n <= 4; ++n)
    {
        strOther[n - 1] = view.m_pDBConnect->GetSelectItemData(
            CViewStatements::SelectItemOther(view.m_strViewName, view.m_strCurPath, strLabel, n), "PDM");
    }

    const int nResult = CQVDocManage::NewAddDocuments(strProductDwgCode, strPartCode, 1, nKind, view.m_strCurPath,
                                                      strLabel, view.m_strViewName, strOther[0], strOther[1],
                                                      strOther[2], strOther[3]);
    if (nResult == 1)
        view.UpdateObjectPage();
}
