#include "viewitemdlg.h"

#include "pdmconnection.h"

#include "common/logcontrol.h"
#include "common/selectpart.h"
#include "storage/viewwritetransaction.h"
#include "platform/cursor.h"
#include "platform/profile.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "ui/installpath.h"
#include "ui/noticecaption.h"
#include "ui/recordreader.h"
#include "ui/reportcomerror.h"
#include "ui/varianttostring.h"
#include "storage/itemrules.h"

#include <cstdlib>
#include <vector>

namespace
{
constexpr const char* kModifyCaption = "修改视图项:";
constexpr const char* kNameEmpty = "视图项名称不能为空...";
// A backslash closes each label of a stored path: a name holding one would split into two labels.
constexpr const char* kNameHasBackslash = "视图项名称不能包含反斜杠\"\\\", 请重新输入视图项名称...";
constexpr const char* kNameExists = "该视图项已存在, 请重新输入视图项名称...";
constexpr const char* kNoNumber = "不能获取视图项编号...";
// An item bound to a part shows as a leaf: whatever lies below it could be neither seen nor reached.
constexpr const char* kPartOverSubTree = "该视图项下还有子视图项, 不能关联零部件...";
constexpr const char* kSubTreeUnknown = "不能确认该视图项下是否还有子视图项, 未关联零部件:\n";
constexpr const char* kItemGone = "该视图项已不存在(可能已被其他用户删除或改名), 请刷新视图后重试...";
constexpr const char* kParentGone =
    "新视图项的上级视图项已不存在(可能已被其他用户删除或改名), 没有保存任何数据, 请刷新视图后重试...";
constexpr const char* kSaveFailed = "视图项保存失败, 数据库保持原样:\n";
constexpr const char* kCaptionsNotWritten =
    "文档扩展信息的名称未能写入配置文件(磁盘已满或没有写权限), 配置文件保持原样:\n";
constexpr const char* kLogModule = "视图管理";

constexpr const char* kIniFile = "yelt\\spt\\qvpdmcad.ini";
constexpr const char* kCaptionSection = "资源视图信息";
constexpr const char* kCaptionKeys[4] = {"视图其他1", "视图其他2", "视图其他3", "视图其他4"};
constexpr const char* kDefaultCaptions[4] = {"其他1", "其他2", "其他3", "其他4"};
constexpr DWORD kCaptionReadBuffer = 260;
constexpr int kCaptionWriteBuffer = 100;
constexpr int kExtensionRows = 4;
constexpr int kColumnWidth = 140;
constexpr int kSelectPartMode = 2;
// Two clients may take the same number at once; the unique key refuses the second, which then
// takes the next free one. More clashes in a row than this mean something else is wrong.
constexpr int kNumberAttempts = 50;

CString IniFilePath()
{
    char szIniFile[QV_MAX_PATH];
    if (!ResolveInstallPath(kIniFile, szIniFile, QV_MAX_PATH))
        return CString();
    return szIniFile;
}

// The part of a stored number behind the day's prefix, read as atoi reads it.

} // namespace

BEGIN_MESSAGE_MAP(CViewItemDlg, CDialog)
ON_BN_CLICKED(IDC_ITEM_FROM_PART, OnCreateFromPart)
ON_BN_CLICKED(IDC_ITEM_BY_HAND, OnCreateManual)
ON_BN_CLICKED(IDC_ITEM_SELECT_PART, OnSelectPart)
END_MESSAGE_MAP()

CViewItemDlg::CViewItemDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_nCreateWay(-1), m_bNewItem(1), m_pDBConnect(nullptr), m_bCloseRecordset(1)
{
}

CViewItemDlg::~CViewItemDlg()
{
    m_pConnection.Release();
}

void CViewItemDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ITEM_EXT_LIST, m_listExtInfo);
    DDX_Text(pDX, IDC_ITEM_NAME, m_strCode);
    DDX_Text(pDX, IDC_ITEM_REMARK, m_strRemark);
    DDX_Radio(pDX, IDC_ITEM_BY_HAND, m_nCreateWay);
    DDX_Text(pDX, IDC_ITEM_POSITION, m_strPosition);
}

BOOL CViewItemDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_nCreateWay = CREATE_BY_HAND;
    if (!ObtainViewConnection(m_pDBConnect, m_pConnection, m_bCloseRecordset))
    {
        // Nothing can be loaded or saved without a connection: end as cancelled.
        EndDialog(IDCANCEL);
        return FALSE;
    }
    InsertListColumns();
    InsertCaptionRows();
    if (!m_strCode.IsEmpty())
        LoadItemData();
    m_strOldCode = m_strCode;
    m_strPosition = m_strPathName;
    EnableSelectPart(FALSE);
    UpdateData(FALSE);
    m_listExtInfo.m_bEditEnable = TRUE;
    m_listExtInfo.m_bMoveToNext = TRUE;
    m_listExtInfo.m_editColumns = {0, 1};
    if (!m_bNewItem)
        SetWindowText(kModifyCaption);
    return TRUE;
}

void CViewItemDlg::InsertListColumns()
{
    m_listExtInfo.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_listExtInfo.InsertColumn(0, "参数项", LVCFMT_LEFT, kColumnWidth);
    m_listExtInfo.InsertColumn(1, "参数值", LVCFMT_LEFT, kColumnWidth);
}

void CViewItemDlg::InsertCaptionRows()
{
    const CString strIniFile = IniFilePath();
    for (int i = 0; i < kExtensionRows; ++i)
    {
        char szCaption[kCaptionReadBuffer];
        GetPrivateProfileString(kCaptionSection, kCaptionKeys[i], kDefaultCaptions[i], szCaption,
                                kCaptionReadBuffer, strIniFile);
        const int nRow = m_listExtInfo.InsertItem(i, szCaption);
        m_listExtInfo.SetItemText(nRow, 1, "");
    }
}

void CViewItemDlg::LoadItemData()
{
    const CSqlStatement statement =
        CViewStatements::SelectItemDetails(m_strViewName, m_strPathName, m_strCode);
    try
    {
        bool bFirst = true;
        CRecordReader(m_pConnection, m_bCloseRecordset)
            .ReadAll(statement,
                     [&](ADORecordset& rs)
                     {
                         if (!bFirst)
                             return;
                         bFirst = false;
                         m_strProductDwgCode = VariantToString(rs.GetCollect(0));
                         m_strPartCode = VariantToString(rs.GetCollect(1));
                         m_strRemark = VariantToString(rs.GetCollect(2));
                         for (int i = 0; i < kExtensionRows; ++i)
                             m_listExtInfo.SetItemText(i, 1, VariantToString(rs.GetCollect(3 + i)));
                     });
    }
    catch (const _com_error& e)
    {
        ReportComError(e);
    }
}

// The members are shown again below: take what the user typed first, so that only the name changes.
void CViewItemDlg::OnCreateFromPart()
{
    UpdateData(TRUE);
    m_nCreateWay = CREATE_FROM_PART;
    m_strCode.Empty();
    EnableSelectPart(TRUE);
    SetNameReadOnly(TRUE);
    GotoDlgCtrl(GetDlgItem(IDC_ITEM_SELECT_PART));
    UpdateData(FALSE);
}

void CViewItemDlg::OnCreateManual()
{
    m_nCreateWay = CREATE_BY_HAND;
    EnableSelectPart(FALSE);
    SetNameReadOnly(FALSE);
}

void CViewItemDlg::OnSelectPart()
{
    CWaitCursor wait;
    CSelectPart dlg;
    dlg.m_nSelectMode = kSelectPartMode;
    if (dlg.DoModal() != IDOK)
        return;
    UpdateData(TRUE);
    m_strCode = dlg.m_strPartCode;
    m_strPartCode = dlg.m_strPartCode;
    m_strProductDwgCode = dlg.m_strProductCode;
    UpdateData(FALSE);
}

void CViewItemDlg::SetNameReadOnly(BOOL bReadOnly)
{
    if (auto* pName = static_cast<CEdit*>(GetDlgItem(IDC_ITEM_NAME)))
        pName->SetReadOnly(bReadOnly);
}

void CViewItemDlg::EnableSelectPart(BOOL bEnable)
{
    if (CWnd* pButton = GetDlgItem(IDC_ITEM_SELECT_PART))
        pButton->EnableWindow(bEnable);
}

void CViewItemDlg::Notice(const char* pszText, UINT nIcon)
{
    MessageBox(pszText, kNoticeCaption, MB_OK | nIcon);
}

void CViewItemDlg::ReportSaveFailure(const CString& strReason)
{
    MessageBox(CString(kSaveFailed) + strReason, kNoticeCaption, MB_OK | MB_ICONWARNING);
}

void CViewItemDlg::OnOK()
{
    CWaitCursor wait;
    if (m_listExtInfo.IsEditing())
        m_listExtInfo.EndEditing(TRUE);
    UpdateData(TRUE);
    if (!m_pDBConnect)
        return;
    if (IsBlank(m_strCode))
        return Notice(kNameEmpty);
    if (gbk::Find(m_strCode.View(), "\\") >= 0)
        return Notice(kNameHasBackslash);
    if (NameChanged() && NameTaken())
        return Notice(kNameExists);
    CString strReason;
    const CString strNumber = GenerateItemNumber(&strReason);
    if (strNumber.IsEmpty())
        return Notice(CString(kNoNumber) + "\n" + strReason, MB_ICONWARNING);
    CViewItemRow row = RowToSave(strNumber);
    if (!WriteCaptions())
        Notice(CString(kCaptionsNotWritten) + IniFilePath(), MB_ICONWARNING);
    const BOOL bSaved = m_bNewItem ? InsertNewItem(row) : SaveModification(row);
    if (bSaved)
        EndDialog(IDOK);
}

// Spaces alone show as no label at all in the tree.
bool CViewItemDlg::IsBlank(const CString& strName)
{
    CString strTrimmed = strName;
    return strTrimmed.Trim().IsEmpty();
}

bool CViewItemDlg::NameChanged() const
{
    return m_strCode.CompareNoCase(m_strOldCode) != 0;
}

bool CViewItemDlg::NameTaken()
{
    const CSqlStatement count = CViewStatements::CountItems(m_strViewName, m_strPathName, m_strCode);
    return m_pDBConnect->GetRecordCount(count, "PDM") > 0;
}

// Binding an existing item to a part is refused while rows lie below it; a count that cannot be
// read refuses it too, since a wrong yes would hide the sub-tree. Runs inside the save's transaction.
bool CViewItemDlg::MayBindToPart()
{
    if (m_bNewItem || m_nCreateWay == CREATE_BY_HAND)
        return true;
    const CString strPrefix = CViewPaths::ChildPrefix(m_strViewName, m_strPathName, m_strOldCode);
    const int nBelow =
        m_pDBConnect->GetRecordCount(CViewStatements::CountSubTreeRows(m_strViewName, strPrefix), "PDM");
    if (nBelow < 0)
        Notice(CString(kSubTreeUnknown) + m_pDBConnect->GetLastError(), MB_ICONWARNING);
    else if (nBelow > 0)
        Notice(kPartOverSubTree, MB_ICONWARNING);
    return nBelow == 0;
}

bool CViewItemDlg::NumberTaken(const CString& strNumber)
{
    return m_pDBConnect->GetRecordCount(CViewStatements::CountItemsWithUpCode(strNumber), "PDM") > 0;
}

CViewItemRow CViewItemDlg::RowToSave(const CString& strNumber)
{
    m_strOther1 = m_listExtInfo.GetItemText(0, 1);
    m_strOther2 = m_listExtInfo.GetItemText(1, 1);
    m_strOther3 = m_listExtInfo.GetItemText(2, 1);
    m_strOther4 = m_listExtInfo.GetItemText(3, 1);
    CViewItemRow row;
    row.strViewName = m_strViewName;
    row.strPathName = m_strPathName;
    row.strUpCode = strNumber;
    row.strCode = m_strCode;
    row.strProductDwgCode = m_strProductDwgCode;
    row.strPartCode = m_strPartCode;
    row.strCodeRemark = m_strRemark;
    row.strCreateWay = CreateWayCode(m_nCreateWay);
    row.strOther[0] = m_strOther1;
    row.strOther[1] = m_strOther2;
    row.strOther[2] = m_strOther3;
    row.strOther[3] = m_strOther4;
    return row;
}

// The captions apply to the whole installation; they stay written even when the save fails.
BOOL CViewItemDlg::WriteCaptions()
{
    const CString strIniFile = IniFilePath();
    BOOL bWritten = TRUE;
    for (int i = 0; i < kExtensionRows; ++i)
    {
        const CString strCaption = m_listExtInfo.GetItemText(i, 0);
        // The caption's buffer holds 99 bytes: cut there, never inside a double-byte character.
        const CString strKept =
            strCaption.Left(gbk::CutAtBoundary(strCaption.View(), kCaptionWriteBuffer - 1));
        if (!WritePrivateProfileString(kCaptionSection, kCaptionKeys[i], strKept, strIniFile))
            bWritten = FALSE;
    }
    return bWritten;
}

BOOL CViewItemDlg::InsertNewItem(CViewItemRow& row)
{
    for (int nAttempt = 1;; ++nAttempt)
    {
        CString strReason;
        switch (InsertInPlace(row, strReason))
        {
        case SAVED:
            AddLog("增加", row.strUpCode, "增加视图项");
            return TRUE;
        case BASIS_GONE:
            Notice(kParentGone, MB_ICONWARNING);
            return FALSE;
        case NUMBER_TAKEN:
            if (nAttempt == kNumberAttempts)
            {
                ReportSaveFailure(strReason);
                return FALSE;
            }
            break;
        case SAVE_FAILED:
            // Another client may have saved the same name, or taken the same number, a moment ago.
            if (NameTaken())
            {
                Notice(kNameExists);
                return FALSE;
            }
            if (!NumberTaken(row.strUpCode) || nAttempt == kNumberAttempts)
            {
                ReportSaveFailure(strReason);
                return FALSE;
            }
            break;
        }
        row.strUpCode = GenerateItemNumber();
        if (row.strUpCode.IsEmpty())
        {
            Notice(kNoNumber, MB_ICONWARNING);
            return FALSE;
        }
    }
}

// The parent (or, for a top-level item, the view) is checked and held inside the insert's own
// transaction, so a rename or deletion of it by another client comes wholly before or after.
CViewItemDlg::ESave CViewItemDlg::InsertInPlace(const CViewItemRow& row, CString& strReason)
{
    CViewWriteTransaction transaction(m_pDBConnect);
    if (!transaction.Begin())
    {
        strReason = transaction.GetError();
        return SAVE_FAILED;
    }
    switch (transaction.HoldPlace(m_strViewName, m_strPathName))
    {
    case CViewWriteTransaction::HOLD_OK:
        break;
    case CViewWriteTransaction::HOLD_GONE:
        return BASIS_GONE;
    case CViewWriteTransaction::HOLD_FAILED:
        strReason = transaction.GetError();
        return SAVE_FAILED;
    }
    // The number, so that no repair or retry removes its folder while the item comes.
    switch (transaction.HoldNumber(row.strUpCode))
    {
    case CViewWriteTransaction::HOLD_OK:
        break;
    case CViewWriteTransaction::HOLD_GONE:
        strReason = "编号 " + row.strUpCode + " 已被其他视图项使用";
        return NUMBER_TAKEN;
    case CViewWriteTransaction::HOLD_FAILED:
        strReason = transaction.GetError();
        return SAVE_FAILED;
    }
    if (!ExecuteSQL(CViewStatements::InsertItem(row)))
    {
        strReason = m_pDBConnect->GetLastError();
        return SAVE_FAILED;
    }
    if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_NEW, m_strViewName, m_strPathName, row.strCode,
                                  m_strPathName, row.strCode))
    {
        strReason = transaction.GetError();
        return SAVE_FAILED;
    }
    if (!transaction.Commit())
    {
        strReason = transaction.GetError();
        return SAVE_FAILED;
    }
    return SAVED;
}

// The item's row, the paths of every row below it and its documents change together or not at all,
// with the item held against other writers first: an insert below it either came before (and moves
// with it) or waits and then finds its parent renamed.
BOOL CViewItemDlg::SaveModification(const CViewItemRow& row)
{
    CViewWriteTransaction transaction(m_pDBConnect);
    if (!transaction.Begin())
    {
        ReportSaveFailure(transaction.GetError());
        return FALSE;
    }
    CString strUpCode;
    CString strReason;
    bool bGone = false;
    BOOL bDone = FALSE;
    switch (transaction.HoldItem(m_strViewName, m_strPathName, m_strOldCode, true))
    {
    case CViewWriteTransaction::HOLD_OK:
        // Counted under the hold: no other client can add below the item until this one commits.
        if (!MayBindToPart())
            return FALSE;
        bDone = RunModificationStatements(row, strUpCode);
        if (!bDone)
            strReason = m_pDBConnect->GetLastError();
        else if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_MODIFY, m_strViewName, m_strPathName,
                                           m_strOldCode, m_strPathName, m_strCode) ||
                 !transaction.Commit())
        {
            bDone = FALSE;
            strReason = transaction.GetError();
        }
        break;
    case CViewWriteTransaction::HOLD_GONE:
        bGone = true;
        break;
    case CViewWriteTransaction::HOLD_FAILED:
        strReason = transaction.GetError();
        break;
    }
    if (!bDone)
    {
        transaction.Rollback();
        if (bGone)
            Notice(kItemGone, MB_ICONWARNING);
        else if (NameChanged() && NameTaken())
            Notice(kNameExists);
        else if (strReason.IsEmpty())
            Notice(kItemGone, MB_ICONWARNING);
        else
            ReportSaveFailure(strReason);
        return FALSE;
    }
    AddLog("修改", strUpCode, "修改视图项");
    return TRUE;
}

// FALSE with the connection's last error set when a statement failed, or with it empty when the
// item no longer exists.
BOOL CViewItemDlg::RunModificationStatements(const CViewItemRow& row, CString& strUpCode)
{
    if (!ExecuteSQL(CViewStatements::UpdateItem(row, m_strOldCode)))
        return FALSE;
    if (!RenameSubTreePaths(m_pDBConnect, m_strViewName, m_strPathName, m_strCode, m_strOldCode))
        return FALSE;
    const CSqlStatement number = CViewStatements::SelectItemUpCode(m_strViewName, m_strPathName, m_strCode);
    strUpCode = m_pDBConnect->GetSelectItemData(number, "PDM");
    if (!m_pDBConnect->GetLastError().IsEmpty())
        return FALSE;
    if (strUpCode.IsEmpty())
    {
        // No number: either a row made without one (no documents can name it) or no row at all.
        const CSqlStatement count = CViewStatements::CountItems(m_strViewName, m_strPathName, m_strCode);
        const int nCount = m_pDBConnect->GetRecordCount(count, "PDM");
        return nCount > 0 ? TRUE : FALSE;
    }
    return ExecuteSQL(CViewStatements::UpdateDocumentOthers(strUpCode, row.strOther[0], row.strOther[1],
                                                            row.strOther[2], row.strOther[3]));
}

void CViewItemDlg::AddLog(const char* pszOperation, const CString& strNumber, const char* pszDescription)
{
    CLogControl log;
    log.AddLogInformation(kLogModule, pszOperation, strNumber, pszDescription);
}

CString CViewItemDlg::GenerateItemNumber(CString* pstrReason)
{
    const CString strPrefix = m_pDBConnect->FetchServerDate(0);
    if (strPrefix.IsEmpty())
    {
        if (pstrReason)
            *pstrReason = m_pDBConnect->GetLastError();
        return CString();
    }
    std::vector<int> used;
    try
    {
        CRecordReader(m_pConnection, m_bCloseRecordset)
            .ReadAll(CViewStatements::SelectUpCodesWithPrefix(strPrefix),
                     [&](ADORecordset& rs) {
                         used.push_back(CItemRules::SequenceOf(VariantToString(rs.GetCollect(0)), strPrefix.GetLength()));
                     });
    }
    catch (const _com_error& e)
    {
        // The read ran on the ADO connection, not through the connection object, whose last error
        // says nothing of it.
        ReportComError(e);
        if (pstrReason)
            *pstrReason = e.Description();
        return CString();
    }
    CString strNumber;
    strNumber.Format("%s%s", strPrefix.GetString(), CItemRules::FormatSequence(CItemRules::FirstFreeSequence(used)).GetString());
    return strNumber;
}


int CViewItemDlg::ExecuteSQL(const CSqlStatement& statement)
{
    return m_pDBConnect->ExecuteSQLStatement(statement, "PDM");
}
