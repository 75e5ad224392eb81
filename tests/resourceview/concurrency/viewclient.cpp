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
//
// <path> and <label> name the item as its row does (a top-level item's path is the view name; the
// root itself: <path> = <label> = <view>). Texts are UTF-8 here. The output ends with
// "result saved" or "result refused", each message box shown as a line "box <text>" before it.
#include "testsupport/treeclick.h"
#include "resource.h"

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

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
constexpr UINT kRootNew = 5;
constexpr UINT kItemNew = 3;
constexpr UINT kItemDelete = 4;
constexpr UINT kItemModify = 5;
constexpr UINT kDeleteDialog = 305;

void WaitForLine(const char* pszSay)
{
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
HTREEITEM FindItem(CResourceMainView* pView, const CString& strView, const CString& strPath, const CString& strLabel)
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
    CAutomation::ScriptNextDialog(IDD_VIEW_ITEM,
                                  CDialogScript().SetText(IDC_ITEM_NAME, strName).Press(IDOK).Press(IDCANCEL));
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

bool RunAttach(const CString& strUpCode, const CString& strFile)
{
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    CQVSaveFileToFTP saveFile;
    if (!saveFile.InitQVPDMFTP())
        return false;
    CItemDocuments documents(pConnect, saveFile.GetCurrentFtp(), saveFile.GetFtpRoot(), strUpCode);
    const CString others[4];
    const BOOL bAttached = documents.Attach(strFile, "client", "20260101", others, {});
    if (!bAttached)
        std::cout << "box " << documents.GetLastError().ToUtf8() << "\n";
    return bAttached != FALSE;
}

// New items below the item, each with a document attached as soon as it is there.
bool RunNewWithDocuments(CResourceMainView* pView, HTREEITEM hItem, const CString& strView, const CString& strPath,
                         const CString& strLabel, const CString& strName, const CString& strFile, int nCount)
{
    const bool bRoot = hItem == pView->m_rootItem.GetItem();
    const CString strChildPath = bRoot ? strView : (strPath == strView ? CString() : strPath) + strLabel + "\\";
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
        CItemDocuments documents(CQVDBConnect::ObtainPdmConnection(), saveFile.GetCurrentFtp(), saveFile.GetFtpRoot(),
                                 strUpCode);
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
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf(
            stderr, "usage: viewclient new|rename|delete|attach|remove|newdoc|move <view> <path> <label> [<name or "
                    "file> | <target path> <target label>]\n");
        return 2;
    }
    const std::string strAction = argv[1];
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
        bSaved = RunEditor(pView, hItem, hItem == pView->m_rootItem.GetItem() ? kRootNew : kItemNew, strArgument);
    else if (strAction == "rename")
        bSaved = RunEditor(pView, hItem, kItemModify, strArgument);
    else if (strAction == "delete")
        bSaved = RunDelete(pView, hItem);
    else if (strAction == "attach")
        bSaved = RunAttach(strUpCode, strArgument);
    else if (strAction == "newdoc" && argc > 6)
        bSaved = RunNewWithDocuments(pView, hItem, strView, strPath, strLabel, strArgument, CString::FromUtf8(argv[6]),
                                     argc > 7 ? std::max(1, std::atoi(argv[7])) : 1);
    else if (strAction == "remove")
        bSaved = RunRemove(strView, strPath, strLabel);
    else if (strAction == "move")
        bSaved = RunMove(pView, hItem, hTarget, strView, strPath, strLabel);
    else
        return 2;
    Report(bSaved);
    std::_Exit(0); // the racing test is over; a slow teardown would only hold the other client up
}
