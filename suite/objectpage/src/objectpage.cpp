#include "objectpage/objectpage.h"

#include "objectpage/objectpageresources.h"
#include "objectpage/pageitemreader.h"
#include "platform/install.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "resource/pagedata.h"

#include <algorithm>
#include <iterator>

namespace
{
constexpr int kMargin = 6;
constexpr const char* kSettingsFile = "yelt\\spt\\qvpdmcad.ini";
constexpr const char* kOtherSection = "资源视图信息";
} // namespace

BEGIN_MESSAGE_MAP(CObjectPage, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CObjectPage::CObjectPage() : CDialog(IDD_OBJECT_PAGE, nullptr) {}

CObjectPage::~CObjectPage() = default;

BOOL CObjectPage::CreatePage(CWnd* pParent)
{
    return Create(IDD_OBJECT_PAGE, pParent);
}

void CObjectPage::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PAGE_TITLE, m_staticTitle);
    DDX_Control(pDX, IDC_PAGE_ATTRIBUTES, m_listAttributes);
    DDX_Control(pDX, IDC_PAGE_DOCUMENTS_LABEL, m_staticDocuments);
    DDX_Control(pDX, IDC_PAGE_DOCUMENTS, m_listDocuments);
    DDX_Control(pDX, IDC_PAGE_STATUS, m_staticStatus);
}

BOOL CObjectPage::OnInitDialog()
{
    // The base call binds the control members through DoDataExchange, so SetColumns and the title
    // text must come after it.
    CDialog::OnInitDialog();
    SetColumns();
    m_staticTitle.SetWindowText("产品数据对象");
    return TRUE;
}

namespace
{
// The document columns' shares of the list's width, and their widths when it has no more room.
const int kDocumentColumnWidths[] = {150, 140, 160, 80, 90, 80};
constexpr int kDocumentColumns = static_cast<int>(std::size(kDocumentColumnWidths));
} // namespace

void CObjectPage::SetColumns()
{
    m_listAttributes.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_listAttributes.InsertColumn(0, "参数项", LVCFMT_LEFT, 120);
    m_listAttributes.InsertColumn(1, "参数值", LVCFMT_LEFT, 320);
    m_listDocuments.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    const char* const kHeadings[] = {"文档编号", "文档名称", "文件名", "创建人", "创建日期", "签出人"};
    for (int i = 0; i < kDocumentColumns; ++i)
        m_listDocuments.InsertColumn(i, kHeadings[i], LVCFMT_LEFT, kDocumentColumnWidths[i]);
}

// Wider than the columns need, the list shares its width among them, so no empty band is left.
void CObjectPage::FitDocumentColumns(int nWidth)
{
    int nTotal = 0;
    for (int nColumn : kDocumentColumnWidths)
        nTotal += nColumn;
    const int nRoom = std::max(nWidth, nTotal);
    int nUsed = 0;
    for (int i = 0; i < kDocumentColumns; ++i)
    {
        const int nColumn = i < kDocumentColumns - 1 ? kDocumentColumnWidths[i] * nRoom / nTotal : nRoom - nUsed;
        m_listDocuments.SetColumnWidth(i, nColumn);
        nUsed += nColumn;
    }
}

HWND CObjectPage::GetHwnd()
{
    return GetSafeHwnd();
}

int CObjectPage::ExecuteCommand(const char* pszName, const void* pArgument)
{
    AFX_MANAGE_STATE(&ObjectPageModule());
    // A call before the window exists is refused too, since the page's controls would not be there
    // to fill.
    if (!pszName || CString(pszName) != "SetPageData" || !pArgument || !GetSafeHwnd())
        return 0;
    // The pointer's type cannot be checked here: the caller must pass a PageData. The result is 1
    // even if the database read fails, as that is reported on the page itself.
    SetPageData(*static_cast<const PageData*>(pArgument));
    return 1;
}

// Fields 12 and 13 empty name the root item, which stands for the view itself.
void CObjectPage::SetPageData(const PageData& data)
{
    // The fill methods append rows, so the previous item's rows must go first. The status is
    // cleared because ShowItem writes it just for problems, and an old message would otherwise
    // remain.
    m_listAttributes.DeleteAllItems();
    m_listDocuments.DeleteAllItems();
    m_staticStatus.SetWindowText("");
    // Both fields must be empty for the root; a code without a path still goes to ShowItem.
    if (data.strPathName.IsEmpty() && data.strCode.IsEmpty())
        ShowView(data);
    else
        ShowItem(data);
}

void CObjectPage::ShowView(const PageData& data)
{
    m_staticTitle.SetWindowText(data.strObjectKind + ": 视图");
    AddAttribute("对象类型", data.strObjectKind);
    AddAttribute("视图名称", data.strViewName.IsEmpty() ? CString("(视图的根节点)") : data.strViewName);
    m_staticDocuments.SetWindowText("附加文档:");
    m_staticStatus.SetWindowText("选中的是视图的根节点, 它没有自己的数据.");
}

void CObjectPage::ShowItem(const PageData& data)
{
    CPageItemReader reader;
    const CPageItem item = reader.Read(data.strViewName, data.strPathName, data.strCode);
    m_staticTitle.SetWindowText(data.strObjectKind + ": " + data.strCode);
    ShowAttributes(data.strObjectKind, item);
    ShowDocuments(item);
    // The read error is tested first because a failed read may also leave bFound false, and the
    // page would then suggest that the item had been deleted.
    if (!reader.m_strError.IsEmpty())
        m_staticStatus.SetWindowText("读取数据库失败: " + reader.m_strError);
    else if (!item.bFound)
        m_staticStatus.SetWindowText("数据库中没有这个视图项 (它可能已被删除).");
}

void CObjectPage::ShowAttributes(const CString& strKind, const CPageItem& item)
{
    AddAttribute("对象类型", strKind);
    AddAttribute("视图名称", item.strViewName);
    AddAttribute("路径名称", item.strPathName);
    AddAttribute("代号", item.strCode);
    // Without a database row the list ends after the four identifying lines, so no blank values
    // are shown as if they had been read.
    if (!item.bFound)
        return;
    AddAttribute("项目编号", item.strUpCode);
    AddAttribute("产品图号", item.strProductDwgCode);
    AddAttribute("零件代号", item.strPartCode);
    AddAttribute("备注", item.strCodeRemark);
    // Captions are numbered from 1 and the array from 0, so caption 1 goes with strOther[0].
    for (int n = 1; n <= 4; ++n)
        AddAttribute(ReadOtherCaption(n), item.strOther[n - 1]);
}

void CObjectPage::ShowDocuments(const CPageItem& item)
{
    CString strLabel;
    strLabel.Format("附加文档 (%d):", static_cast<int>(item.documents.size()));
    m_staticDocuments.SetWindowText(strLabel);
    for (const CPageDocument& doc : item.documents)
    {
        const int nRow = m_listDocuments.InsertItem(m_listDocuments.GetItemCount(), doc.strDocId);
        m_listDocuments.SetItemText(nRow, 1, doc.strDocName);
        m_listDocuments.SetItemText(nRow, 2, doc.strFileName);
        m_listDocuments.SetItemText(nRow, 3, doc.strCreateUser);
        m_listDocuments.SetItemText(nRow, 4, doc.strCreateDate);
        m_listDocuments.SetItemText(nRow, 5, doc.strCheckedOutBy);
    }
}

void CObjectPage::AddAttribute(const char* pszName, const CString& strValue)
{
    const int nRow = m_listAttributes.InsertItem(m_listAttributes.GetItemCount(), pszName);
    m_listAttributes.SetItemText(nRow, 1, strValue);
}

CString CObjectPage::ReadOtherCaption(int n)
{
    // For n = 2 the key is "视图其他2", and "其他2" is the caption when the settings have no such key.
    const CString strKey = CString::Formatted("视图其他%d", n);
    const CString strDefault = CString::Formatted("其他%d", n);
    return ReadProfileText(kOtherSection, strKey, strDefault, QvInstallPath(kSettingsFile), 260);
}

// The lists take the room the view gives the page; the texts keep their height.
void CObjectPage::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // Size messages can arrive while the window is being created, before DoDataExchange has bound
    // the lists.
    if (!m_listAttributes.GetSafeHwnd() || !m_listDocuments.GetSafeHwnd())
        return;
    const int nWidth = std::max(cx - 2 * kMargin, 0);
    const int nLine = DialogUnitsToPixelsY(10);
    // Four text lines and five margins are set aside, and the lists share the rest 45 to 55. With
    // a height of 600 and a line of 16 they get 506, split into 227 and 279. The limit of 0 keeps
    // a very small page from giving negative heights.
    const int nListsHeight = std::max(cy - 4 * nLine - 5 * kMargin, 0);
    const int nAttributesHeight = nListsHeight * 45 / 100;
    int y = kMargin;
    m_staticTitle.MoveWindow(kMargin, y, nWidth, nLine);
    y += nLine + kMargin / 2;
    m_listAttributes.MoveWindow(kMargin, y, nWidth, nAttributesHeight);
    // The value column takes what the name column and a reserve of 24 pixels leave, but at least
    // 120. A list 788 wide with a name column of 120 gives it 644.
    m_listAttributes.SetColumnWidth(1, std::max(nWidth - m_listAttributes.GetColumnWidth(0) - 24, 120));
    y += nAttributesHeight + kMargin;
    m_staticDocuments.MoveWindow(kMargin, y, nWidth, nLine);
    y += nLine + kMargin / 2;
    m_listDocuments.MoveWindow(kMargin, y, nWidth, nListsHeight - nAttributesHeight);
    FitDocumentColumns(nWidth - 24);
    // The status line is placed from the bottom edge, not from y, so it stays there whatever
    // rounding does to the lists above.
    m_staticStatus.MoveWindow(kMargin, std::max(cy - nLine - kMargin, 0), nWidth, nLine);
}
