// The deletion behind the confirmation's OK. The database part (every document row of the listed
// items, then the item's row and its sub-tree's rows) commits as one or not at all; only then are
// the items' folders removed from the file server, and what stays there is reported. The steps
// are CViewItemDeletion's, which qvpdm-admin's remove-view runs as well.
#include "datadeletedlg.h"

#include "viewitemdeletion.h"

#include "platform/ftp.h"
#include "platform/progresswnd.h"
#include "resdata/viewpaths.h"
#include "resdata/viewstatements.h"

namespace
{
constexpr const char* kCaption = "操作提示";
constexpr const char* kConfirm = "删除将不可再恢复，是否真的要删除?";
constexpr const char* kListIncomplete =
    "删除列表未能完整读出，本次没有删除任何数据：未列出的视图项的文档和文件夹删除后将无从查找。\n"
    "请退出后重新删除...";
constexpr const char* kDatabaseFailed = "删除数据库中的数据失败，没有删除任何数据:\n";
constexpr const char* kProgressCaption = "数据删除";

CViewItemDeletion::CProgress ShownIn(CProgressWnd& progress)
{
    return {[&progress](const char* pszStage, int nTotal) { progress.SetStage(pszStage, nTotal); },
            [&progress](int nDone) { progress.SetPos(nDone); }};
}
} // namespace

void CDataDeleteDlg::OnOK()
{
    if (DeleteViewItemData())
        CDialog::OnOK();
}

int CDataDeleteDlg::DeleteViewItemData()
{
    if (!m_bListComplete)
    {
        MessageBox(kListIncomplete, kCaption, MB_ICONWARNING | MB_OK);
        return 0;
    }
    if (MessageBox(kConfirm, kCaption, MB_ICONWARNING | MB_YESNO) != IDYES)
        return 0;
    CWaitCursor wait;
    const std::vector<CViewItemDeletion::CRow> rows = ReadWorkList();
    CViewItemDeletion deletion = Deletion();
    std::vector<CViewItemDeletion::CRow> notRemoved;
    CString strError;
    BOOL bCommitted = FALSE;
    {
        CProgressWnd progress(this, kProgressCaption);
        const CString strPath = CViewPaths::EffectivePath(m_strViewName, m_strPathName);
        const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strCode);
        bCommitted =
            deletion.DeleteFromDatabase(rows,
                                        {CViewStatements::DeleteItem(m_strViewName, strPath, m_strCode),
                                         CViewStatements::DeleteSubTree(m_strViewName, strPrefix)},
                                        ShownIn(progress), strError);
        if (bCommitted)
            notRemoved = deletion.RemoveItemFolders(rows, ShownIn(progress));
    }
    if (!bCommitted)
    {
        MessageBox(CString(kDatabaseFailed) + strError, kCaption, MB_ICONWARNING | MB_OK);
        return 0;
    }
    const CString strLeft = CViewItemDeletion::LeftBehindText(rows, notRemoved);
    if (!strLeft.IsEmpty())
        MessageBox(strLeft, kCaption, MB_ICONWARNING | MB_OK);
    return 1;
}

// Every row of the list, selected or not, in list order; column 2 holds the UpCode.
std::vector<CViewItemDeletion::CRow> CDataDeleteDlg::ReadWorkList() const
{
    std::vector<CViewItemDeletion::CRow> rows;
    const int nCount = m_listDelete.GetItemCount();
    rows.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
        rows.push_back(
            CViewItemDeletion::MakeRow(m_listDelete.GetItemText(i, 1), m_listDelete.GetItemText(i, 2)));
    return rows;
}

CViewItemDeletion CDataDeleteDlg::Deletion() const
{
    return CViewItemDeletion(m_pDBConnect, m_pConnection, m_pFtpConnection, m_strFtpRoot);
}

int CDataDeleteDlg::ExecuteSQL(const CSqlStatement& statement)
{
    return Deletion().ExecuteSQL(statement);
}

BOOL CDataDeleteDlg::EnterFtpFolder(const CString& strPath)
{
    return Deletion().EnterFtpFolder(strPath);
}

void CDataDeleteDlg::RemoveFtpFolder(const CString& strPath)
{
    CWaitCursor wait;
    Deletion().RemoveFtpFolder(strPath);
}
