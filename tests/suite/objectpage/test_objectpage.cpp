// The object page plug-in, loaded from the installation as a view loads it, fed with PageData
// records and read back through its controls.
#include "docmanage/docfilechooser.h"
#include "docmanage/qvdocmanage.h"
#include "docmanage/qvdocmanagedlg.h"
#include "platform/afxwin.h"
#include "platform/install.h"
#include "platform/qtbridge.h"
#include "resource/commandbase.h"
#include "resource/pagedata.h"
#include "testsupport/postgresserver.h"
#include "testsupport/testinstallation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The tests hold only the page's window handle, so they find its title, lists and labels by these
// control numbers. List and Text pass them to GetDlgItem; a number that no longer fits the page's
// template would give a null list or an empty text.
constexpr int kTitle = 1101;
constexpr int kAttributes = 1102;
constexpr int kDocumentsLabel = 1103;
constexpr int kDocuments = 1104;
constexpr int kStatus = 1105;

// Failure messages are printed as UTF-8, while the control texts compared in the tests stay GBK.
std::string Utf8(const CString& s)
{
    return s.ToUtf8();
}

// The object kind is fixed, which is why every expected title begins with it. A nested item's path
// ends in a backslash ("机加\\"), a top-level item's path is the view name itself, and an empty path
// and code stand for the root.
PageData Record(const CString& strView, const CString& strPath, const CString& strCode)
{
    PageData data;
    data.strObjectKind = "工程资源";
    data.strViewName = strView;
    data.strPathName = strPath;
    data.strCode = strCode;
    return data;
}

// One installation, the page library loaded from it, and one page under a plain parent widget.
class ObjectPageTest : public ::testing::Test
{
protected:
    // The default lets TEST_F build the fixture without arguments; the Postgres fixture below
    // passes the other database.
    explicit ObjectPageTest(CTestDb db = CTestDb::Sqlite) : m_db(db) {}

    // The order matters: the application must exist before a QWidget, and the installation before
    // QvInstallPath can lead to its library. When an ASSERT or the skip leaves early, gtest skips
    // the test body but still runs TearDown.
    void SetUp() override
    {
        AfxEnsureApplication();
        if (m_db == CTestDb::Postgres && !CPostgresServer::Available())
            GTEST_SKIP() << CPostgresServer::SkipReason();
        m_pInst = std::make_unique<CTestInstallation>(m_db);
        ASSERT_TRUE(m_pInst->IsReady()) << m_pInst->Error();
        m_pInst->AddView("设计视图", "设计");
        m_hModule = LoadLibrary(QvInstallPath("Pdm\\DAZevUrirOdoz.dll"));
        ASSERT_NE(m_hModule, nullptr) << Utf8(AfxGetLoadLibraryError());
        m_pfnCreate = reinterpret_cast<PFN_CREATEDLLWINDOW>(GetProcAddress(m_hModule, "CreateDLLWindow"));
        m_pfnDelete = reinterpret_cast<PFN_DELETEDLLWINDOW>(GetProcAddress(m_hModule, "DeleteDLLWindow"));
        m_pfnCommands = reinterpret_cast<PFN_GETCOMMANDBASE>(GetProcAddress(m_hModule, "GetCommandBase"));
        m_pfnSite = reinterpret_cast<PFN_SETVIEWSITE>(GetProcAddress(m_hModule, "SetViewSite"));
        // A single missing export ends the set-up here, before a null function pointer could be
        // called.
        ASSERT_TRUE(m_pfnCreate && m_pfnDelete && m_pfnCommands && m_pfnSite);
        m_pParent = std::make_unique<QWidget>();
        m_pParent->resize(700, 600);
        // The wrapper gives the Qt widget a window handle for the page to be created under;
        // m_pParent keeps owning the widget.
        m_hParent = AfxWrapWidget(m_pParent.get());
        m_hPage = m_pfnCreate(m_hParent);
        ASSERT_NE(m_hPage, nullptr);
    }

    // The page goes first, through its own library, then the parent, and the library last, because
    // the code that destroys the page lives in it.
    void TearDown() override
    {
        // These pointers are still null if SetUp stopped early.
        if (m_pfnDelete && m_hPage)
            m_pfnDelete(m_hPage);
        m_pParent.reset();
        if (m_hModule)
            FreeLibrary(m_hModule);
    }

    // The interface is fetched anew on each call, from the handle alone. The result -1 means there
    // was no interface, which keeps it apart from the 0 of a refused command and the 1 of an
    // accepted one. EXPECT is used because ASSERT cannot return from a function with a result.
    int Send(const PageData& data)
    {
        CCommandBase* pCommands = m_pfnCommands(m_hPage);
        EXPECT_NE(pCommands, nullptr);
        return pCommands ? pCommands->ExecuteCommand("SetPageData", &data) : -1;
    }

    // Gives null both when the control is absent and when it is something other than a list; the
    // template test relies on the same cast.
    CListCtrl* List(int nID) const
    {
        return dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(m_hPage, nID)));
    }

    // The control's text, GBK.
    std::string Text(int nID) const
    {
        CString s;
        if (CWnd* pWnd = CWnd::FromHandlePermanent(GetDlgItem(m_hPage, nID)))
            pWnd->GetWindowText(s);
        return s.ToStdString();
    }

    // Attribute name -> value, in GBK.
    std::map<std::string, std::string> Attributes() const
    {
        // A map ignores the row order, and two rows with the same name would collapse into the
        // later one, so a comparison covers names and values but neither order nor duplicates.
        std::map<std::string, std::string> values;
        CListCtrl* pList = List(kAttributes);
        EXPECT_NE(pList, nullptr);
        // EXPECT does not stop the function, so the loop condition has to guard against a null
        // list itself.
        for (int i = 0; pList && i < pList->GetItemCount(); ++i)
            values[pList->GetItemText(i, 0).ToStdString()] = pList->GetItemText(i, 1).ToStdString();
        return values;
    }

    // Reads the second column and keeps the row order, so comparisons also check the order of the
    // documents.
    std::vector<std::string> DocumentNames() const
    {
        std::vector<std::string> names;
        CListCtrl* pList = List(kDocuments);
        EXPECT_NE(pList, nullptr);
        for (int i = 0; pList && i < pList->GetItemCount(); ++i)
            names.push_back(pList->GetItemText(i, 1).ToStdString());
        return names;
    }

    // The statement has six placeholders: the remark, four other fields and the key. The caller
    // must therefore pass exactly four strings in others, with "" for an empty field.
    void SetDetails(const CString& strUpCode, const CString& strRemark, std::vector<CString> others)
    {
        std::vector<CString> values{strRemark};
        values.insert(values.end(), others.begin(), others.end());
        // The key goes last because the WHERE clause holds the last placeholder.
        values.push_back(strUpCode);
        m_pInst->Execute({"UPDATE QvresAll_View SET CodeRemark = ?, Other1 = ?, Other2 = ?, Other3 = ?, "
                          "Other4 = ? WHERE UpCode = ?",
                          values});
    }

    CTestDb m_db;
    std::unique_ptr<CTestInstallation> m_pInst;
    // Null until SetUp gets that far; TearDown reads the handles to decide what there is to undo.
    HMODULE m_hModule = nullptr;
    PFN_CREATEDLLWINDOW m_pfnCreate = nullptr;
    PFN_DELETEDLLWINDOW m_pfnDelete = nullptr;
    PFN_GETCOMMANDBASE m_pfnCommands = nullptr;
    PFN_SETVIEWSITE m_pfnSite = nullptr;
    std::unique_ptr<QWidget> m_pParent;
    HWND m_hParent = nullptr;
    HWND m_hPage = nullptr;
};

TEST_F(ObjectPageTest, ShowsTheItemRowWithItsCaptionsAndOnlyItsOwnDocuments)
{
    m_pInst->AddItem("设计视图", "设计视图", "机加");
    // AddItem returns the item's UpCode, the key by which details and documents are attached
    // below. The same value is expected as 项目编号.
    const CString strUpCode =
        m_pInst->AddItem("设计视图", "机加\\", "轴类", "A", "202401150007", "CP-100", "LJ-7");
    // A second item under the same path gets a document too, so three exist but only two may be
    // listed and counted in the label.
    const CString strOther = m_pInst->AddItem("设计视图", "机加\\", "盘类");
    SetDetails(strUpCode, "热处理后精磨", {"45钢", "HRC40", "", "第三版"});
    m_pInst->AddDocument(strUpCode, "轴零件图");
    m_pInst->AddDocument(strUpCode, "工艺卡");
    m_pInst->AddDocument(strOther, "别的文档");
    // Only captions 1 and 3 are set. Fields 2 and 4 must therefore fall back to 其他2 and 其他4, and
    // field 3 must show its row although its value is empty.
    m_pInst->SetSetting("资源视图信息", "视图其他1", "材料");
    m_pInst->SetSetting("资源视图信息", "视图其他3", "表面处理");

    EXPECT_EQ(Send(Record("设计视图", "机加\\", "轴类")), 1);

    const std::map<std::string, std::string> expected{
        {"对象类型", "工程资源"},
        {"视图名称", "设计视图"},
        {"路径名称", "机加\\"},
        {"代号", "轴类"},
        {"项目编号", "202401150007"},
        {"产品图号", "CP-100"},
        {"零件代号", "LJ-7"},
        {"备注", "热处理后精磨"},
        {"材料", "45钢"},
        {"其他2", "HRC40"},
        {"表面处理", ""},
        {"其他4", "第三版"},
    };
    EXPECT_EQ(Attributes(), expected);
    EXPECT_EQ(DocumentNames(), (std::vector<std::string>{"轴零件图", "工艺卡"}));
    EXPECT_EQ(Text(kDocumentsLabel), std::string("附加文档 (2):"));
    EXPECT_EQ(Text(kTitle), std::string("工程资源: 轴类"));
    EXPECT_EQ(Text(kStatus), "");
}

// What the document dialog attaches is what the page lists, in the order attached.
TEST_F(ObjectPageTest, ListsTheDocumentsTheDocumentDialogAttached)
{
    m_pInst->AddUser(m_pInst->CurrentLogin());
    m_pInst->AddItem("设计视图", "设计视图", "机加");
    m_pInst->AddItem("设计视图", "机加\\", "轴类");
    const std::string strFolder = m_pInst->Path("chosen");
    std::filesystem::create_directories(strFolder);
    std::vector<CString> chosen;
    for (const char* pszName : {"轴 零件图.dwg", "readme.txt"})
    {
        // The name becomes UTF-8 for the file system and returns through FromUtf8 for the dialog,
        // so the listed name must survive both conversions, including its space.
        const std::string strPath = strFolder + "/" + CString(pszName).ToUtf8();
        std::ofstream(strPath) << "content";
        chosen.push_back(CString::FromUtf8(strPath));
    }
    // Files and script are queued before the call that opens the dialog. OnAdd then takes the
    // queued files, and IDCANCEL closes the dialog.
    CDocFileChooser::QueueFilesToAttach(chosen);
    CAutomation::ScriptNextDialog(
        CQVDocManageDlg::IDD,
        CDialogScript().Call([](CDialog* p) { static_cast<CQVDocManageDlg*>(p)->OnAdd(); }).Press(IDCANCEL));
    // The result is 1 although the dialog was closed with IDCANCEL: the documents were already
    // attached by OnAdd.
    ASSERT_EQ(CQVDocManage::NewAddDocuments("", "", 1, 0, "机加\\", "轴类", "设计视图", "", "", "", ""), 1);

    EXPECT_EQ(Send(Record("设计视图", "机加\\", "轴类")), 1);
    EXPECT_EQ(DocumentNames(), (std::vector<std::string>{"轴 零件图.dwg", "readme.txt"}));
    EXPECT_EQ(Text(kDocumentsLabel), std::string("附加文档 (2):"));
}

// The three fields name one row exactly: the same code under two parents, a top-level item
// (path = view name), and labels that would break a statement if they were pasted into it.
TEST_F(ObjectPageTest, TheRecordsViewPathAndCodeNameExactlyOneRow)
{
    struct Case
    {
        const char* pszPath;
        const char* pszCode;
        const char* pszUpCode;
    } const cases[] = {
        {"设计视图", "A", "U-TOP"},      {"A\\", "B", "U-AB"},          {"C\\", "B", "U-CB"},
        {"A\\B\\", "O'Neil", "U-QUOTE"}, {"A\\B\\", "50%_x", "U-WILD"}, {"A\\B\\", "5__x", "U-WILD2"},
    };
    // All rows are stored before the first lookup, so each record has the five others as possible
    // wrong answers.
    for (const Case& c : cases)
        m_pInst->AddItem("设计视图", c.pszPath, c.pszCode, "H", c.pszUpCode);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszUpCode);
        EXPECT_EQ(Send(Record("设计视图", c.pszPath, c.pszCode)), 1);
        // The operator adds an empty value for a missing name, so a row that was not found shows
        // up as a mismatch with "".
        EXPECT_EQ(Attributes()["项目编号"], c.pszUpCode);
    }
}

TEST_F(ObjectPageTest, TheRootItemShowsTheViewAndNoDocuments)
{
    const CString strUpCode = m_pInst->AddItem("设计视图", "设计视图", "A");
    m_pInst->AddDocument(strUpCode, "doc");
    // The page must first show an item with one document; otherwise the empty list checked after
    // the root record would prove nothing.
    ASSERT_EQ(Send(Record("设计视图", "设计视图", "A")), 1);
    ASSERT_EQ(DocumentNames().size(), 1u);

    EXPECT_EQ(Send(Record("", "", "")), 1);
    // The root has exactly two rows: path and code are left out rather than shown empty, and an
    // empty view name is replaced by a placeholder.
    const std::map<std::string, std::string> expected{{"对象类型", "工程资源"},
                                                      {"视图名称", "(视图的根节点)"}};
    EXPECT_EQ(Attributes(), expected);
    EXPECT_TRUE(DocumentNames().empty());
    EXPECT_EQ(Text(kTitle), std::string("工程资源: 视图"));

    // With a view name but no path or code it is still the root, now shown under the view's real
    // name.
    EXPECT_EQ(Send(Record("设计视图", "", "")), 1);
    EXPECT_EQ(Attributes()["视图名称"], "设计视图");
}

TEST_F(ObjectPageTest, AnItemMissingFromTheDatabaseShowsTheRecordAndSaysSo)
{
    // The command still counts as handled and returns 1; the missing item is reported in the
    // status text only.
    EXPECT_EQ(Send(Record("设计视图", "A\\", "不存在")), 1);
    const std::map<std::string, std::string> expected{
        {"对象类型", "工程资源"}, {"视图名称", "设计视图"}, {"路径名称", "A\\"}, {"代号", "不存在"}};
    // Just the four values from the record appear, without rows for the fields that come from the
    // database.
    EXPECT_EQ(Attributes(), expected);
    EXPECT_TRUE(DocumentNames().empty());
    EXPECT_NE(gbk::Find(Text(kStatus), "没有这个视图项"), -1) << CString(Text(kStatus)).ToUtf8();
}

TEST_F(ObjectPageTest, OtherCommandsAndMissingRecordsChangeNothing)
{
    m_pInst->AddItem("设计视图", "设计视图", "A", "H", "U-A");
    ASSERT_EQ(Send(Record("设计视图", "设计视图", "A")), 1);
    const auto before = Attributes();
    CCommandBase* pCommands = m_pfnCommands(m_hPage);
    ASSERT_NE(pCommands, nullptr);
    // A valid root record, which would change the attributes if one of the calls accepted it.
    // Unchanged attributes therefore prove the refusal.
    const PageData other = Record("", "", "");
    EXPECT_EQ(pCommands->ExecuteCommand("SetPageData", nullptr), 0);
    EXPECT_EQ(pCommands->ExecuteCommand(nullptr, &other), 0);
    // Command names are compared with regard to letter case.
    EXPECT_EQ(pCommands->ExecuteCommand("setpagedata", &other), 0);
    // The argument here is text and not a PageData, so an unknown command must be refused before
    // its argument is read as a record.
    EXPECT_EQ(pCommands->ExecuteCommand("Locate", "@^A\\"), 0);
    EXPECT_EQ(Attributes(), before);
    EXPECT_EQ(pCommands->GetHwnd(), m_hPage);
}

// Handles from outside are looked up, never followed: null, made-up, foreign and stale ones.
TEST_F(ObjectPageTest, UnknownHandlesGiveNoInterfaceAndDoNothing)
{
    const HWND hMadeUp = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xdead0));
    // This handle did belong to a page until it was deleted, unlike the made-up one.
    HWND hStale = m_pfnCreate(m_hParent);
    ASSERT_NE(hStale, nullptr);
    m_pfnDelete(hStale);
    // The parent is a live window but not a page. Deleting it through the library must do nothing,
    // since the page under test still sits in it.
    for (HWND h : {HWND(nullptr), hMadeUp, m_hParent, hStale})
    {
        EXPECT_EQ(m_pfnCommands(h), nullptr);
        m_pfnSite(h, 7);
        m_pfnDelete(h);
    }
    EXPECT_EQ(m_pfnCreate(nullptr), nullptr);
    EXPECT_EQ(m_pfnCreate(hMadeUp), nullptr);
    // The live page is untouched by all of the above.
    ASSERT_NE(m_pfnCommands(m_hPage), nullptr);
    EXPECT_EQ(Send(Record("", "", "")), 1);
}

// The host's own module has a template 11000 too; the page still finds its own.
TEST_F(ObjectPageTest, ThePageUsesItsOwnTemplateWhenAnotherModuleHasTheSameNumber)
{
    // Control 1102 is a static text here but a list in the page's own template. If the wrong
    // template were picked, the cast to CListCtrl below would give null.
    static const CDialogTemplate kOther{
        11000,    "",
        WS_CHILD, 100,
        100,      "MS Sans Serif",
        8,        {{WC_STATIC, 1102, "not a list", WS_VISIBLE, 0, 0, 0, 50, 10}}};
    // The page from SetUp already exists at this point, so a second one has to be created while
    // both templates are registered.
    AfxGetAppModuleState()->AddDialogTemplate(kOther);
    const HWND hSecond = m_pfnCreate(m_hParent);
    ASSERT_NE(hSecond, nullptr);
    EXPECT_NE(dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(hSecond, kAttributes))), nullptr);
    EXPECT_NE(hSecond, m_hPage);
    // TearDown deletes only m_hPage, so the second page is deleted here.
    m_pfnDelete(hSecond);
}

TEST_F(ObjectPageTest, TheListsTakeTheRoomTheViewGivesThePage)
{
    MoveWindow(m_hPage, 0, 0, 608, 590, TRUE);
    // GetWindowRect gives screen coordinates. Each corner is converted on its own, left/top and
    // right/bottom being read as one POINT each, so the limits below are relative to the page.
    CRect rcDocs;
    ::GetWindowRect(GetDlgItem(m_hPage, kDocuments), &rcDocs);
    ::ScreenToClient(m_hPage, reinterpret_cast<POINT*>(&rcDocs.left));
    ::ScreenToClient(m_hPage, reinterpret_cast<POINT*>(&rcDocs.right));
    // In a page of 608 by 590 the list must be wider than 560 and reach below 500, yet stay inside
    // both edges.
    EXPECT_GT(rcDocs.Width(), 560);
    EXPECT_LE(rcDocs.right, 608);
    EXPECT_GT(rcDocs.bottom, 500);
    EXPECT_LE(rcDocs.bottom, 590);
}

// Runs the same set-up on a Postgres installation; the inherited SetUp skips the test when no
// server is available.
class ObjectPagePostgresTest : public ObjectPageTest
{
protected:
    ObjectPagePostgresTest() : ObjectPageTest(CTestDb::Postgres) {}
};

TEST_F(ObjectPagePostgresTest, ShowsTheItemAndItsDocumentsFromPostgres)
{
    const CString strUpCode = m_pInst->AddItem("设计视图", "A\\", "轴类", "H", "U-PG", "CP", "LJ");
    m_pInst->AddDocument(strUpCode, "图纸");
    EXPECT_EQ(Send(Record("设计视图", "A\\", "轴类")), 1);
    EXPECT_EQ(Attributes()["零件代号"], "LJ");
    EXPECT_EQ(DocumentNames(), (std::vector<std::string>{"图纸"}));
}
} // namespace
