// The real view module with a file server of the test's choice (the installation's local folder or
// a real FTP server on loopback), and the delete dialog opened the user's way: a right click on the
// item in the real tree, the menu's delete entry, the dialog scripted.
#pragma once

#include "viewfixture.h"

#include "platform/automation.h"
#include "testsupport/ftpserver.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QTimer;

enum class EFileServer
{
    LocalFolder,
    Ftp
};

std::string FileServerName(const ::testing::TestParamInfo<EFileServer>& info);

// What the delete dialog showed: its list row by row (number, name, code, path) and its texts.
struct CShownList
{
    struct CRow
    {
        CString strNumber;
        CString strCode;
        CString strUpCode;
        CString strPath;
    };
    std::vector<CRow> rows;
    CString strDocCount;
    CString strCaption;
    CString strWarning;
};
CShownList ReadDeleteDialog(CDialog* pDialog);

// The progress window as a timer saw it while an operation ran: its text, position and total.
struct CProgressSample
{
    CString strText;
    int nValue;
    int nMaximum;
};
class CProgressWatcher
{
public:
    CProgressWatcher();
    ~CProgressWatcher();
    std::vector<CProgressSample> m_samples;
    // Called with every new sample (the FTP server may be stopped from here).
    std::function<void(const CProgressSample&)> m_onSample;

private:
    QTimer* m_pTimer;
};

class CDeleteFixture : public CViewFixture
{
protected:
    static constexpr const char* kView = "设计视图";
    static constexpr const char* kPrompt = "设计";
    static constexpr UINT kDeleteEntry = 4;
    static constexpr UINT kDeleteDialog = 305;

    // A fresh installation on this database and file server, the current account allowed to
    // maintain, one view.
    void Prepare(EFileServer server, CTestDb db = CTestDb::Sqlite);
    // Points the installation at this FTP server (its served folder emptied, root "/pdm").
    void UseFtpServer(const CFtpTestServer& server);

    // An item row; its UpCode. nDocuments document rows; with bFolder a folder holding one file.
    CString AddItem(const CString& strPath, const CString& strCode, int nDocuments = 0, bool bFolder = false);
    std::filesystem::path ItemsFolder() const;
    std::filesystem::path Folder(const CString& strUpCode) const;
    // A file with its folders made first (path below the served root, GBK, '/' separated).
    void MakeFile(const std::filesystem::path& path) const;
    bool Exists(const std::filesystem::path& path) const;

    CResourceMainView* OpenView();
    // Right-clicks the item, chooses delete and runs the script in the dialog; the dialog's record.
    CDialogRecord RunDeleteDialog(CResourceMainView* pView, HTREEITEM hItem, CDialogScript script);

    long long Count(const char* pszSql, std::vector<CString> values = {});
    long long ItemRows(const CString& strPath, const CString& strCode);
    long long Documents(const CString& strUpCode);
    // Message boxes shown since the index.
    static std::vector<CMessageBoxRecord> MessageBoxesSince(size_t nFirst);

    std::string m_strServerRoot; // the served folder on disk that GetFtpRoot names (UTF-8)
};
