/*
 * Builds an installation whose item folders lie on a chosen file server, fills it with items,
 * documents and files, and drives the delete dialog with scripted input. Prepare comes first: it
 * sets m_strServerRoot, from which ItemsFolder and Folder derive their paths, and UseFtpServer may
 * move that root afterwards. RunDeleteDialog then works on a view from OpenView, and its effects
 * are read back from the database, the disk and the recorded message boxes.
 */
#include "deletefixture.h"

#include "platform/qtbridge.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>

#include <fstream>
#include <memory>

namespace fs = std::filesystem;

// A new enum value would also come out as "Ftp" here, and GoogleTest refuses duplicate parameter
// names within one suite.
std::string FileServerName(const ::testing::TestParamInfo<EFileServer>& info)
{
    return info.param == EFileServer::LocalFolder ? "LocalFolder" : "Ftp";
}

CShownList ReadDeleteDialog(CDialog* pDialog)
{
    CShownList shown;
    auto* pList = dynamic_cast<CListCtrl*>(pDialog->GetDlgItem(1053));
    if (!pList)
    {
        ADD_FAILURE() << "the dialog has no list 1053";
        return shown;
    }
    for (int i = 0; i < pList->GetItemCount(); ++i)
        shown.rows.push_back({pList->GetItemText(i, 0), pList->GetItemText(i, 1), pList->GetItemText(i, 2),
                              pList->GetItemText(i, 3)});
    pDialog->GetDlgItemText(1532, shown.strDocCount);
    pDialog->GetWindowText(shown.strCaption);
    pDialog->GetDlgItemText(1252, shown.strWarning);
    return shown;
}

CProgressWatcher::CProgressWatcher() : m_pTimer(new QTimer())
{
    // With interval 0 the timer fires as soon as pending events are handled, so samples arrive
    // while the operation lets Qt process events.
    m_pTimer->setInterval(0);
    QObject::connect(m_pTimer, &QTimer::timeout,
                     [this]
                     {
                         for (QWidget* pWidget : QApplication::topLevelWidgets())
                         {
                             auto* pProgress = qobject_cast<QProgressDialog*>(pWidget);
                             if (!pProgress)
                                 continue;
                             const CProgressSample sample{FromQString(pProgress->labelText()),
                                                          pProgress->value(), pProgress->maximum()};
                             m_samples.push_back(sample);
                             if (m_onSample)
                                 m_onSample(sample);
                         }
                     });
    m_pTimer->start();
}

CProgressWatcher::~CProgressWatcher()
{
    delete m_pTimer;
}

void CDeleteFixture::Prepare(EFileServer server, CTestDb db)
{
    if (db != CTestDb::Sqlite)
        ResetInstallation(db);
    // Read after the possible reset, so that the root belongs to the installation in use from here
    // on.
    m_strServerRoot = m_pInst->FileServerRoot();
    if (server == EFileServer::Ftp)
    {
        CFtpTestServer* pServer = CFtpTestServer::Shared();
        // A failed assertion leaves Prepare alone, not its caller. When SetUp calls it last,
        // GoogleTest still skips the test body.
        ASSERT_NE(pServer, nullptr);
        UseFtpServer(*pServer);
    }
    fs::create_directories(ItemsFolder());
    GrantBrowsing();
    m_pInst->AddView(kView, kPrompt);
}

void CDeleteFixture::UseFtpServer(const CFtpTestServer& server)
{
    // Leftovers of an earlier test would falsify the existence checks. The served folder itself
    // stays, only its entries go.
    for (const auto& entry : fs::directory_iterator(server.RootFolder()))
        fs::remove_all(entry.path());
    // One folder under two names: the tests reach it on disk as RootFolder()/pdm, the installation
    // asks the server for /pdm. Change both together.
    m_strServerRoot = server.RootFolder() + "/pdm";
    m_pInst->SetFileServerSetting("类型", "FTP");
    m_pInst->SetFileServerSetting("主机", server.Host().c_str());
    m_pInst->SetFileServerSetting("端口", std::to_string(server.Port()).c_str());
    m_pInst->SetFileServerSetting("根目录", "/pdm");
    m_pInst->SetFileServerSetting("超时", "10");
    fs::create_directories(ItemsFolder());
}

CString CDeleteFixture::AddItem(const CString& strPath, const CString& strCode, int nDocuments, bool bFolder)
{
    const CString strUpCode = m_pInst->AddItem(kView, strPath, strCode);
    for (int i = 0; i < nDocuments; ++i)
        m_pInst->AddDocument(strUpCode);
    if (bFolder)
        MakeFile(Folder(strUpCode) / "doc.dwg");
    return strUpCode;
}

fs::path CDeleteFixture::ItemsFolder() const
{
    return fs::path(m_strServerRoot) / "Qv" / "Resource";
}

fs::path CDeleteFixture::Folder(const CString& strUpCode) const
{
    return ItemsFolder() / strUpCode.ToUtf8();
}

void CDeleteFixture::MakeFile(const fs::path& path) const
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
}

bool CDeleteFixture::Exists(const fs::path& path) const
{
    std::error_code ec;
    // The link itself is examined, so a dangling link still counts as present. The error code
    // keeps a failed lookup from throwing.
    return fs::exists(fs::symlink_status(path, ec));
}

CResourceMainView* CDeleteFixture::OpenView()
{
    HWND hView = CreateView();
    return hView ? View(hView) : nullptr;
}

CDialogRecord CDeleteFixture::RunDeleteDialog(CResourceMainView* pView, HTREEITEM hItem, CDialogScript script)
{
    const size_t nDialogs = CAutomation::Dialogs().size();
    // Both scripts are queued before the click, because the menu and the dialog run before
    // RightClickItem returns.
    CAutomation::ChooseNextMenuItem(kDeleteEntry);
    CAutomation::ScriptNextDialog(kDeleteDialog, std::move(script));
    RightClickItem(pView->m_tree, hItem);
    EXPECT_EQ(CAutomation::Dialogs().size(), nDialogs + 1) << "the delete entry opens the dialog";
    return CAutomation::Dialogs().size() > nDialogs ? CAutomation::Dialogs().back() : CDialogRecord();
}

long long CDeleteFixture::Count(const char* pszSql, std::vector<CString> values)
{
    return m_pInst->QueryCount({pszSql, std::move(values)});
}

long long CDeleteFixture::ItemRows(const CString& strPath, const CString& strCode)
{
    return Count("SELECT count(*) FROM QvresAll_View WHERE ViewName = ? AND PathName = ? AND Code = ?",
                 {kView, strPath, strCode});
}

long long CDeleteFixture::Documents(const CString& strUpCode)
{
    return Count("SELECT count(*) FROM EngineerViewDoc WHERE ItemCode = ?", {strUpCode});
}

std::vector<CMessageBoxRecord> CDeleteFixture::MessageBoxesSince(size_t nFirst)
{
    // With 3 boxes recorded earlier and 5 now, nFirst = 3 copies the last 2. An index at or past
    // the end gives an empty list.
    const std::vector<CMessageBoxRecord>& all = CAutomation::MessageBoxes();
    return nFirst < all.size()
               ? std::vector<CMessageBoxRecord>(all.begin() + static_cast<long>(nFirst), all.end())
               : std::vector<CMessageBoxRecord>();
}
