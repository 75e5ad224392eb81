// One client of the races between clients: runs the real view module on the installation that
// QVPDM_INSTALL names, loads the tree of the view, says "ready" and waits for a line on standard
// input; then does one thing as a user would and prints what became of it.
//
//     viewclient new    <view> <path> <label> <name>     new item <name> below the item
//     viewclient rename <view> <path> <label> <name>     modify the item's name
//     viewclient delete <view> <path> <label>            delete it; once listed, says "listed" and
//                                                        waits for a line before 确定; when the
//                                                        dialog stays open, "relisted", a line, 确定
//     viewclient attach <view> <path> <label> <file>     attach a document to it (the document library)
//     viewclient newdoc <view> <path> <label> <name> <file> [<count>]
//                                                        count (1) new items <name>, <name>2, ... below
//                                                        it, each with the document; says "made
//                                                        <number> <file name>" for each
//     viewclient remove <view> <path> <label>            remove its first document in the document
//                                                        window; once listed, says "listed" and
//                                                        waits for a line before 删除 and 是
//     viewclient move   <view> <path> <label> <target path> <target label>
//                                                        drag it onto the target item and answer yes
//     viewclient session <view> <seed>                   one user at work, below
//
// <path> and <label> name the item as its row does (a top-level item's path is the view name; the
// root itself: <path> = <label> = <view>). Texts are UTF-8 here. The output ends with
// "result saved" or "result refused", each message box shown as a line "box <text>" before it.
//
// A session reads one kind of change a line (new, rename, move, delete, attach, detach), does it on
// items of the tree it shows, picked at random from <seed> (a deletion mostly one without
// children), as the user would (the menus, the editor, Ctrl+X and Ctrl+V, the delete dialog, the
// document window; an attachment through the document library), and prints "item <path><label>"
// (a move also "target ..."), each question as "ask <text>", each other box as "box <text>" and
// the result: saved, refused, none (no item fits), missed (the click did not reach the item) or
// blank (the view shows no tree). What the user was told while the view opened comes before
// "ready" as "load <text>". Between lines the view runs, so other clients' changes reach its
// tree. The line "compare" (when nobody writes any more) waits until the view has applied the
// newest record and compares its tree with that of a view opened afresh: "compare same", or each
// item of one only as "only live <item>" / "only fresh <item>" and "compare differs <count>". It
// ends at the end of its input.
#include "testsupport/treeclick.h"
#include "resource.h"
#include "randomchanges.h"

#include "dbconnect/qvdbconnect.h"
#include "docmanage/itemdocuments.h"
#include "docmanage/qvdocmanage.h"
#include "docmanage/qvdocmanagedlg.h"
#include "platform/afxwin.h"
#include "platform/automation.h"
#include "platform/qtbridge.h"
#include "resource/commandbase.h"
#include "resource/treectrlex.h"
#include "resourcemainview.h"
#include "viewfixture.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/viewstatements.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr UINT kRootNew = 5;
constexpr UINT kItemNew = 3;
constexpr UINT kItemDelete = 4;
constexpr UINT kItemModify = 5;
constexpr UINT kDeleteDialog = 305;

bool g_bSession = false; // a session's delete dialog asks nobody

void WaitForLine(const char* pszSay)
{
    if (g_bSession)
        return;
    std::cout << pszSay << std::endl;
    std::string strLine;
    std::getline(std::cin, strLine);
}

void PrintBoxes()
{
    for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
    {
        std::string strText = box.strText.ToUtf8();
        for (char& c : strText)
            c = c == '\n' ? ' ' : c;
        std::cout << "box " << strText << "\n";
    }
}

void Report(bool bSaved)
{
    PrintBoxes();
    std::cout << (bSaved ? "result saved" : "result refused") << std::endl;
}

int DialogResult(UINT nTemplate)
{
    for (const CDialogRecord& dialog : CAutomation::Dialogs())
        if (dialog.nTemplateID == nTemplate)
            return dialog.nResult;
    return -1;
}

// The item as the tree shows it, found by its labels from the root down.
HTREEITEM FindItem(CResourceMainView* pView, const CString& strView, const CString& strPath,
                   const CString& strLabel)
{
    CTreeCtrl& tree = pView->m_tree;
    HTREEITEM hItem = pView->m_rootItem.GetItem();
    if (strPath == strView && strLabel == strView)
        return hItem;
    const CString strFull = (strPath == strView ? CString() : strPath) + strLabel + "\\";
    int nStart = 0;
    for (int i = 0; i < strFull.GetLength(); ++i)
    {
        if (strFull[i] != '\\')
            continue;
        const CString strPart = strFull.Mid(nStart, i - nStart);
        nStart = i + 1;
        HTREEITEM hChild = tree.GetChildItem(hItem);
        while (hChild && tree.GetItemText(hChild) != strPart)
            hChild = tree.GetNextSiblingItem(hChild);
        if (!hChild)
            return nullptr;
        hItem = hChild;
    }
    return hItem;
}

bool RunEditor(CResourceMainView* pView, HTREEITEM hItem, UINT nCommand, const CString& strName)
{
    CAutomation::AnswerNextMessageBox(IDOK);
    CAutomation::ChooseNextMenuItem(nCommand);
    CAutomation::ScriptNextDialog(
        IDD_VIEW_ITEM, CDialogScript().SetText(IDC_ITEM_NAME, strName).Press(IDOK).Press(IDCANCEL));
    RightClickTreeItem(pView->m_tree, hItem);
    return DialogResult(IDD_VIEW_ITEM) == IDOK;
}

bool RunDelete(CResourceMainView* pView, HTREEITEM hItem)
{
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::AnswerNextMessageBox(IDOK);
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::ChooseNextMenuItem(kItemDelete);
    CAutomation::ScriptNextDialog(kDeleteDialog, CDialogScript()
                                                     .Call([](CDialog*) { WaitForLine("listed"); })
                                                     .Press(IDOK)
                                                     .Call([](CDialog*) { WaitForLine("relisted"); })
                                                     .Press(IDOK)
                                                     .Press(IDCANCEL));
    RightClickTreeItem(pView->m_tree, hItem);
    return DialogResult(kDeleteDialog) == IDOK;
}

// Moved when the tree no longer shows the item at its old place.
bool RunMove(CResourceMainView* pView, HTREEITEM hItem, HTREEITEM hTarget, const CString& strView,
             const CString& strPath, const CString& strLabel)
{
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::AnswerNextMessageBox(IDOK);
    DragTreeItem(pView->m_tree, hItem, hTarget);
    return FindItem(pView, strView, strPath, strLabel) == nullptr;
}

// The item's number as the document window had it when it opened.
CString ItemNumber(const CString& strView, const CString& strPath, const CString& strLabel)
{
    return CQVDBConnect::ObtainPdmConnection()->GetSelectItemData(
        {"SELECT UpCode FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
         {strView, strPath, strLabel}},
        "PDM");
}

// Connects to the file server; when it cannot, says so as the document window does. False then.
bool ReachFileServer(CQVSaveFileToFTP& saveFile)
{
    if (saveFile.InitQVPDMFTP() && saveFile.GetCurrentFtp())
        return true;
    std::cout << "box " << CString("不能正常连接文件服务器...").ToUtf8() << " "
              << saveFile.GetLastError().ToUtf8() << "\n";
    return false;
}

bool RunAttach(const CString& strUpCode, const CString& strFile)
{
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    CQVSaveFileToFTP saveFile;
    if (!ReachFileServer(saveFile))
        return false;
    CItemDocuments documents(pConnect, saveFile.GetCurrentFtp(), saveFile.GetFtpRoot(), strUpCode);
    const CString others[4];
    const BOOL bAttached = documents.Attach(strFile, "client", "20260101", others, {});
    if (!bAttached)
        std::cout << "box " << documents.GetLastError().ToUtf8() << "\n";
    return bAttached != FALSE;
}

// New items below the item, each with a document attached as soon as it is there.
bool RunNewWithDocuments(CResourceMainView* pView, HTREEITEM hItem, const CString& strView,
                         const CString& strPath, const CString& strLabel, const CString& strName,
                         const CString& strFile, int nCount)
{
    const bool bRoot = hItem == pView->m_rootItem.GetItem();
    const CString strChildPath =
        bRoot ? strView : (strPath == strView ? CString() : strPath) + strLabel + "\\";
    CQVSaveFileToFTP saveFile;
    if (!saveFile.InitQVPDMFTP())
        return false;
    bool bAll = true;
    for (int i = 1; i <= nCount; ++i)
    {
        const CString strChild = i == 1 ? strName : strName + CString::Formatted("%d", i);
        PrintBoxes(); // of the item before
        CAutomation::Reset();
        if (!RunEditor(pView, hItem, bRoot ? kRootNew : kItemNew, strChild))
        {
            bAll = false;
            continue;
        }
        const CString strUpCode = ItemNumber(strView, strChildPath, strChild);
        CItemDocuments documents(CQVDBConnect::ObtainPdmConnection(), saveFile.GetCurrentFtp(),
                                 saveFile.GetFtpRoot(), strUpCode);
        const CString others[4];
        CDocRecord record;
        if (!documents.Attach(strFile, "client", "20260101", others, {}, &record))
        {
            std::cout << "box " << documents.GetLastError().ToUtf8() << "\n";
            bAll = false;
            continue;
        }
        std::cout << "made " << strUpCode.ToUtf8() << " " << record.strFileName.ToUtf8() << std::endl;
    }
    return bAll;
}

bool RunRemove(const CString& strView, const CString& strPath, const CString& strLabel)
{
    bool bRemoved = false;
    CAutomation::AnswerNextMessageBox(IDYES);
    CAutomation::ScriptNextDialog(CQVDocManageDlg::IDD,
                                  CDialogScript()
                                      .Call(
                                          [&](CDialog* pDialog)
                                          {
                                              auto& dlg = *static_cast<CQVDocManageDlg*>(pDialog);
                                              WaitForLine("listed");
                                              dlg.m_listDocs.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
                                              dlg.OnRemove();
                                              bRemoved = dlg.m_strStatus.Find("已删除") == 0;
                                          })
                                      .Press(IDCANCEL));
    CQVDocManage::NewAddDocuments("", "", 1, 1, strPath, strLabel, strView, "", "", "", "");
    return bRemoved;
}

// What the session's user saw of one change.
void ReportSession(const char* pszResult)
{
    for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
    {
        std::string strText = box.strText.ToUtf8();
        for (char& c : strText)
            c = c == '\n' || c == '\r' ? ' ' : c;
        std::cout << (box.Buttons() == MB_YESNO ? "ask " : "box ") << strText << "\n";
    }
    std::cout << "result " << pszResult << std::endl;
}

class CSession
{
public:
    CSession(CResourceMainView* pView, const CString& strView, unsigned nSeed)
        : m_pView(pView), m_tree(pView->m_tree), m_strView(strView), m_random(nSeed)
    {
        // Room for a deep tree: the user widens the window and drags the bar to the right.
        m_tree.GetWidget()->window()->resize(2400, 1200);
        QCoreApplication::processEvents();
        m_pView->m_splitter.MoveBarTo(1800);
    }

    void Run()
    {
        // What the user was told while the view opened (a server away, ...).
        for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
        {
            std::string strText = box.strText.ToUtf8();
            for (char& c : strText)
                c = c == '\n' || c == '\r' ? ' ' : c;
            std::cout << "load " << strText << "\n";
        }
        std::cout << "ready" << std::endl;
        std::string strLine;
        while (NextLine(strLine))
            if (strLine == "compare")
                Compare();
            else
                Act(strLine);
    }

private:
    // The newest record of the view; -1 when it cannot be read.
    long long NewestRecord()
    {
        try
        {
            _RecordsetPtr pRecordset = ADORecordset::Create();
            pRecordset->Open(CViewStatements::SelectLatestChange(m_pView->m_strViewName),
                             m_pView->m_pConnection);
            const long long nSeq = pRecordset->IsEOF() ? 0 : pRecordset->GetCollect(0).ToInt64();
            pRecordset->Close();
            return nSeq;
        }
        catch (const _com_error&)
        {
            return -1;
        }
    }

    void Compare()
    {
        CAutomation::Reset();
        if (!Root() || m_tree.GetItemText(Root()).IsEmpty() || m_pView->m_bViewListUnread)
        {
            std::cout << "compare blank" << std::endl; // a view that did not open: nothing to compare
            return;
        }
        const long long nNewest = NewestRecord();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end &&
               (m_pView->LastAppliedChange() < nNewest || m_pView->AreChangesWaiting()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        CResourceMainView* pFresh = OpenViewInOwnHost();
        if (!pFresh || !Root() || !pFresh->m_rootItem.GetItem())
        {
            std::cout << "compare failed" << std::endl;
            return;
        }
        const std::vector<std::string> live = CRandomChanges::Shape(m_tree, Root());
        const std::vector<std::string> fresh =
            CRandomChanges::Shape(pFresh->m_tree, pFresh->m_rootItem.GetItem());
        std::vector<std::string> onlyLive, onlyFresh;
        std::set_difference(live.begin(), live.end(), fresh.begin(), fresh.end(),
                            std::back_inserter(onlyLive));
        std::set_difference(fresh.begin(), fresh.end(), live.begin(), live.end(),
                            std::back_inserter(onlyFresh));
        for (const std::string& strItem : onlyLive)
            std::cout << "only live " << strItem << "\n";
        for (const std::string& strItem : onlyFresh)
            std::cout << "only fresh " << strItem << "\n";
        if (onlyLive.empty() && onlyFresh.empty())
            std::cout << "compare same" << std::endl;
        else
            std::cout << "compare differs " << onlyLive.size() + onlyFresh.size() << std::endl;
    }

    // Lets the view run (its live changes, its timers) until a whole line is in; false at the end.
    bool NextLine(std::string& strLine)
    {
        for (;;)
        {
            const size_t nEnd = m_strInput.find('\n');
            if (nEnd != std::string::npos)
            {
                strLine = m_strInput.substr(0, nEnd);
                m_strInput.erase(0, nEnd + 1);
                return true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pollfd fd = {0, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_strInput.append(buffer, static_cast<size_t>(n));
        }
    }

    void Collect(HTREEITEM hParent, std::vector<HTREEITEM>& items)
    {
        for (HTREEITEM h = m_tree.GetChildItem(hParent); h; h = m_tree.GetNextSiblingItem(h))
        {
            items.push_back(h);
            Collect(h, items);
        }
    }
    HTREEITEM Root() const { return m_pView->m_rootItem.GetItem(); }
    std::vector<HTREEITEM> Items()
    {
        std::vector<HTREEITEM> items;
        Collect(Root(), items);
        return items;
    }
    HTREEITEM Pick(const std::vector<HTREEITEM>& items)
    {
        return items.empty() ? nullptr
                             : items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(m_random)];
    }
    // Mostly an item without children, as people delete what they made; now and then a branch.
    HTREEITEM PickToDelete(const std::vector<HTREEITEM>& items)
    {
        std::vector<HTREEITEM> leaves;
        for (HTREEITEM h : items)
            if (!m_tree.GetChildItem(h))
                leaves.push_back(h);
        const bool bBranch = std::uniform_int_distribution<int>(0, 3)(m_random) == 0;
        return bBranch || leaves.empty() ? Pick(items) : Pick(leaves);
    }
    // A place a new item may go: the root or an item bound to no part, at most 12 levels down (a
    // tree of people's work is seldom deeper; random places would grow chains far beyond the pane).
    HTREEITEM PickPlace(const std::vector<HTREEITEM>& items, HTREEITEM hAvoid = nullptr)
    {
        std::vector<HTREEITEM> places = {Root()};
        for (HTREEITEM h : items)
            if (m_tree.GetItemData(h) == 0 && (!hAvoid || !IsBelowOrSame(h, hAvoid)) && Depth(h) <= 12)
                places.push_back(h);
        return Pick(places);
    }
    int Depth(HTREEITEM h) const
    {
        int nDepth = 0;
        for (h = m_tree.GetParentItem(h); h && h != Root(); h = m_tree.GetParentItem(h))
            ++nDepth;
        return nDepth + 1;
    }
    bool IsBelowOrSame(HTREEITEM h, HTREEITEM hTop) const
    {
        for (; h; h = m_tree.GetParentItem(h))
            if (h == hTop)
                return true;
        return false;
    }
    // The item's PathName as its row has it: the labels above it, or the view's name at the top.
    CString PathOf(HTREEITEM h)
    {
        CString strPath;
        for (HTREEITEM hParent = m_tree.GetParentItem(h); hParent && hParent != Root();
             hParent = m_tree.GetParentItem(hParent))
            strPath = m_tree.GetItemText(hParent) + "\\" + strPath;
        return strPath.IsEmpty() ? m_strView : strPath;
    }
    CString Name()
    {
        // Few names, so that siblings clash now and then as they do when people work alike.
        return CString::Formatted("N%d", std::uniform_int_distribution<int>(0, 11)(m_random));
    }
    std::string ItemText(HTREEITEM h)
    {
        const CString strPath = PathOf(h);
        return (strPath == m_strView ? std::string() : strPath.ToUtf8()) + m_tree.GetItemText(h).ToUtf8();
    }
    void Say(HTREEITEM h) { std::cout << "item " << ItemText(h) << "\n"; }

    void Act(const std::string& strKind)
    {
        CAutomation::Reset();
        // A view that could not be opened shows one item: its user calls 刷新 on it first.
        if (m_pView->m_bViewListUnread && Root())
        {
            CAutomation::ChooseNextMenuItem(3);
            RightClickTreeItem(m_tree, Root());
            CAutomation::Reset();
        }
        // A view whose load failed shows no tree: nothing to click until it is opened again.
        if (!Root() || m_tree.GetItemText(Root()).IsEmpty() || m_pView->m_bViewListUnread)
            return ReportSession("blank");
        const std::vector<HTREEITEM> items = Items();
        const char* pszResult = "none";
        const HTREEITEM hItem = strKind == "delete" ? PickToDelete(items) : Pick(items);
        if (strKind == "new")
        {
            const HTREEITEM hPlace = PickPlace(items);
            Say(hPlace);
            pszResult = RunEditor(m_pView, hPlace, hPlace == Root() ? kRootNew : kItemNew, Name())
                            ? "saved"
                            : "refused";
        }
        else if ((strKind == "rename" || strKind == "delete") && hItem)
        {
            Say(hItem);
            const bool bSaved = strKind == "rename" ? RunEditor(m_pView, hItem, kItemModify, Name())
                                                    : RunDelete(m_pView, hItem);
            pszResult = bSaved ? "saved" : "refused";
        }
        else if (strKind == "move")
            pszResult = Move(items);
        else if (strKind == "attach" && hItem)
        {
            Say(hItem);
            CString strUpCode;
            if (ReadNumber(hItem, strUpCode, pszResult))
                pszResult = Attach(strUpCode) ? "saved" : "refused";
        }
        else if (strKind == "detach")
            pszResult = Detach(items);
        // The right click did not reach the item: no menu came up, nothing was tried.
        if ((strKind == "new" || ((strKind == "rename" || strKind == "delete") && hItem)) &&
            CAutomation::Menus().empty())
            pszResult = "missed";
        ReportSession(pszResult);
    }

    // The item's number as its document window reads it; false (with the result) when there is none.
    bool ReadNumber(HTREEITEM hItem, CString& strUpCode, const char*& pszResult)
    {
        strUpCode = ItemNumber(m_strView, PathOf(hItem), m_tree.GetItemText(hItem));
        const CString strError = CQVDBConnect::ObtainPdmConnection()->GetLastError();
        if (!strError.IsEmpty())
        {
            std::cout << "box " << strError.ToUtf8() << "\n";
            pszResult = "refused";
            return false;
        }
        // Gone before its document window opened (the tree had not shown that yet).
        pszResult = "none";
        return !strUpCode.IsEmpty();
    }

    const char* Move(const std::vector<HTREEITEM>& items)
    {
        const HTREEITEM hItem = Pick(items);
        if (!hItem)
            return "none";
        const HTREEITEM hTarget = PickPlace(items, hItem);
        if (hTarget == m_tree.GetParentItem(hItem))
            return "none";
        Say(hItem);
        std::cout << "target " << (hTarget == Root() ? m_strView.ToUtf8() : ItemText(hTarget)) << "\n";
        CAutomation::AnswerNextMessageBox(IDYES);
        CAutomation::AnswerNextMessageBox(IDOK);
        m_tree.SelectItem(hItem);
        PressTreeKey(m_tree, Qt::Key_X, true);
        m_tree.SelectItem(hTarget);
        PressTreeKey(m_tree, Qt::Key_V, true);
        // The move is stored when the question was answered yes and no notice followed.
        bool bAsked = false, bNoticed = false;
        for (const CMessageBoxRecord& box : CAutomation::MessageBoxes())
            (box.Buttons() == MB_YESNO ? bAsked : bNoticed) = true;
        return !bAsked && !bNoticed ? "missed" : bAsked && !bNoticed ? "saved" : "refused";
    }

    bool Attach(const CString& strUpCode)
    {
        const std::string strFile =
            std::string(std::getenv("QVPDM_INSTALL")) + "/upload-" + std::to_string(getpid()) + ".txt";
        std::ofstream(strFile) << "a document of the soak\n";
        return RunAttach(strUpCode, CString::FromUtf8(strFile));
    }

    // Removes the first document of an item that has some, in its document window: the user looks
    // at a few items' documents first.
    const char* Detach(const std::vector<HTREEITEM>& items)
    {
        for (int nTry = 0; nTry < 8 && !items.empty(); ++nTry)
        {
            const HTREEITEM hItem = Pick(items);
            CString strUpCode;
            const char* pszResult = "none";
            if (!ReadNumber(hItem, strUpCode, pszResult))
            {
                if (std::string(pszResult) == "none")
                    continue;
                Say(hItem);
                return pszResult;
            }
            CItemDocuments documents(CQVDBConnect::ObtainPdmConnection(), nullptr, CString(), strUpCode);
            std::vector<CDocRecord> docs;
            if (!documents.Read(docs))
            {
                Say(hItem);
                std::cout << "box " << documents.GetLastError().ToUtf8() << "\n";
                return "refused";
            }
            if (docs.empty())
                continue;
            Say(hItem);
            return RemoveInWindow(PathOf(hItem), m_tree.GetItemText(hItem));
        }
        return "none";
    }

    // The item's document window: its first document removed, or nothing when the list it read is
    // empty (another user removed the last one meanwhile).
    const char* RemoveInWindow(const CString& strPath, const CString& strLabel)
    {
        const char* pszResult = "refused";
        CAutomation::AnswerNextMessageBox(IDYES);
        CAutomation::ScriptNextDialog(
            CQVDocManageDlg::IDD, CDialogScript()
                                      .Call(
                                          [&](CDialog* pDialog)
                                          {
                                              auto& dlg = *static_cast<CQVDocManageDlg*>(pDialog);
                                              if (dlg.m_listDocs.GetItemCount() == 0)
                                              {
                                                  pszResult = "none";
                                                  return;
                                              }
                                              dlg.m_listDocs.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
                                              dlg.OnRemove();
                                              if (dlg.m_strStatus.Find("已删除") == 0)
                                                  pszResult = "saved";
                                          })
                                      .Press(IDCANCEL));
        CQVDocManage::NewAddDocuments("", "", 1, 1, strPath, strLabel, m_strView, "", "", "", "");
        return pszResult;
    }

    CResourceMainView* m_pView;
    CTreeCtrlEx& m_tree;
    CString m_strView;
    std::mt19937 m_random;
    std::string m_strInput;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 && !(argc == 4 && std::string(argv[1]) == "session"))
    {
        std::fprintf(
            stderr,
            "usage: viewclient new|rename|delete|attach|remove|newdoc|move <view> <path> <label> [<name or "
            "file> | <target path> <target label>]\n"
            "       viewclient session <view> <seed>\n");
        return 2;
    }
    const std::string strAction = argv[1];
    if (strAction == "session")
    {
        g_bSession = true;
        const CString strSessionView = CString::FromUtf8(argv[2]);
        CResourceMainView* pSessionView = OpenViewInOwnHost();
        if (!pSessionView)
            return 4;
        CSession(pSessionView, strSessionView, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)))
            .Run();
        std::_Exit(0);
    }
    const CString strView = CString::FromUtf8(argv[2]);
    const CString strPath = CString::FromUtf8(argv[3]);
    const CString strLabel = CString::FromUtf8(argv[4]);
    const CString strArgument = argc > 5 ? CString::FromUtf8(argv[5]) : CString();
    CResourceMainView* pView = OpenViewInOwnHost();
    if (!pView)
        return 4;
    HTREEITEM hItem = FindItem(pView, strView, strPath, strLabel);
    if (!hItem)
    {
        std::fprintf(stderr, "viewclient: the tree has no such item\n");
        return 5;
    }
    const HTREEITEM hTarget = strAction == "move" && argc > 6
                                  ? FindItem(pView, strView, strArgument, CString::FromUtf8(argv[6]))
                                  : nullptr;
    if (strAction == "move" && !hTarget)
    {
        std::fprintf(stderr, "viewclient: the tree has no such target\n");
        return 5;
    }
    const CString strUpCode = ItemNumber(strView, strPath, strLabel);
    WaitForLine("ready");
    CAutomation::Reset();
    bool bSaved = false;
    if (strAction == "new")
        bSaved =
            RunEditor(pView, hItem, hItem == pView->m_rootItem.GetItem() ? kRootNew : kItemNew, strArgument);
    else if (strAction == "rename")
        bSaved = RunEditor(pView, hItem, kItemModify, strArgument);
    else if (strAction == "delete")
        bSaved = RunDelete(pView, hItem);
    else if (strAction == "attach")
        bSaved = RunAttach(strUpCode, strArgument);
    else if (strAction == "newdoc" && argc > 6)
        bSaved =
            RunNewWithDocuments(pView, hItem, strView, strPath, strLabel, strArgument,
                                CString::FromUtf8(argv[6]), argc > 7 ? std::max(1, std::atoi(argv[7])) : 1);
    else if (strAction == "remove")
        bSaved = RunRemove(strView, strPath, strLabel);
    else if (strAction == "move")
        bSaved = RunMove(pView, hItem, hTarget, strView, strPath, strLabel);
    else
        return 2;
    Report(bSaved);
    std::_Exit(0); // the racing test is over; a slow teardown would only hold the other client up
}
