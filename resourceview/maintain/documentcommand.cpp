// Document management of the current item.
#include "viewtreemenu.h"

#include "resourcemainview.h"

#include "docmanage/qvdocmanage.h"
#include "platform/afxwin.h"
#include "storage/viewstatements.h"
#include "ui/noticecaption.h"

namespace
{
constexpr const char* kNoConnection = "没有数据库连接, 不能管理文档...";
constexpr const char* kOthersUnreadable = "视图项的扩展信息不能读出, 不能管理文档:\n";
} // namespace

// Collects the codes, kind and four extra values of m_curItem and hands them to the document
// dialog. A failure on the way ends the command before that dialog opens.
void CViewTreeMenu::ManageDocuments()
{
    if (!m_pView)
        return;
    CResourceMainView& view = *m_pView;
    if (!view.m_pDBConnect)
    {
        view.MessageBox(kNoConnection, kNoticeCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const CString strLabel = m_curItem.GetText();
    // An item directly below the root has the view name as its path; the value is stored in the
    // view and so stays after this command.
    if (view.m_strCurPath.IsEmpty())
        view.m_strCurPath = view.m_strViewName;
    const int nItemData = static_cast<int>(view.m_tree.GetItemData(m_curItem));
    view.m_nRowCount = view.m_rowPathNames.GetSize();

    CString strProductDwgCode;
    CString strPartCode;
    // Without a matching row both codes stay empty and the kind stays 1; the tree's item data
    // counts only when the row was found.
    int nKind = 1;
    const int nRow = view.FindRow(view.m_strCurPath, strLabel);
    if (nRow >= 0)
    {
        strProductDwgCode = view.m_rowProductDwgCodes[nRow];
        strPartCode = view.m_rowPartCodes[nRow];
        nKind = nItemData;
    }

    // A missing row gives empty values; a failed read must not pass empty ones on as if it were one.
    CString strOther[4];
    for (int n = 1; n <= 4; ++n)
    {
        strOther[n - 1] = view.m_pDBConnect->GetSelectItemData(
            CViewStatements::SelectItemOther(view.m_strViewName, view.m_strCurPath, strLabel, n), "PDM");
        // The returned text alone cannot tell a missing row from a failed read, so the error is
        // checked after each of the four reads, before the next one can replace it.
        if (!view.m_pDBConnect->GetLastError().IsEmpty())
        {
            view.MessageBox(CString(kOthersUnreadable) + view.m_pDBConnect->GetLastError(), kNoticeCaption,
                            MB_OK | MB_ICONWARNING);
            return;
        }
    }

    const int nResult = CQVDocManage::NewAddDocuments(strProductDwgCode, strPartCode, 1, nKind, view.m_strCurPath,
                                                      strLabel, view.m_strViewName, strOther[0], strOther[1],
                                                      strOther[2], strOther[3]);
    // Other results leave the page as it is.
    if (nResult == 1)
        view.UpdateObjectPage();
}
