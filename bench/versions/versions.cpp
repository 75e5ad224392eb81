// Document versions at size: a check-in of a large file over FTP (the upload to a new name with
// its SHA-256 taken while it streams, the commit, the renames) beside a plain libcurl upload of the
// same file to the same server, runs alternating; and the history of a document with many versions
// opened in the real document dialog (the read and the list filled).
//   bench_versions [--mb 100] [--runs 3] [--versions 1000]
// Goals: the check-in within 1.15 times the plain upload; the history within 100 ms. Nothing is
// asserted; the figures and ratios are printed.
#include "dbconnect/qvdbconnect.h"
#include "docmanage/docfilechooser.h"
#include "docmanage/docversions.h"
#include "docmanage/itemdocuments.h"
#include "docmanage/qvdocmanage.h"
#include "docmanage/qvdocmanagedlg.h"
#include "platform/afxwin.h"
#include "platform/qtbridge.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/versionstatements.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testinstallation.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

size_t ReadFromFile(char* pData, size_t nSize, size_t nCount, void* pFile)
{
    return std::fread(pData, nSize, nCount, static_cast<std::FILE*>(pFile));
}

// One STOR of the file on a fresh libcurl handle, as a program that only uploads would do it.
bool PlainUpload(const std::string& strUrl, const std::string& strLocal)
{
    std::FILE* pFile = std::fopen(strLocal.c_str(), "rb");
    if (!pFile)
        return false;
    CURL* pCurl = curl_easy_init();
    curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, ReadFromFile);
    curl_easy_setopt(pCurl, CURLOPT_READDATA, pFile);
    curl_easy_setopt(pCurl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(fs::file_size(strLocal)));
    const CURLcode result = curl_easy_perform(pCurl);
    curl_easy_cleanup(pCurl);
    std::fclose(pFile);
    return result == CURLE_OK;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help"))
        {
            std::printf("bench_versions [--mb 100] [--runs 3] [--versions 1000]\n");
            return 0;
        }
    int nMegabytes = 100;
    int nRuns = 3;
    int nVersions = 1000;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--mb"))
            nMegabytes = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            nRuns = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--versions"))
            nVersions = std::atoi(argv[i + 1]);
    }
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    AfxEnsureApplication();
    if (!CFtpTestServer::Available())
    {
        std::fprintf(stderr, "no FTP test server: %s\n", CFtpTestServer::SkipReason().c_str());
        return 1;
    }
    CFtpTestServer server;
    if (!server.Start())
    {
        std::fprintf(stderr, "the FTP server did not start: %s\n", server.LastError().c_str());
        return 1;
    }
    CTestInstallation inst(CTestDb::Sqlite);
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "no installation: %s\n", inst.Error().c_str());
        return 1;
    }
    inst.SetFileServerSetting("类型", "FTP");
    inst.SetFileServerSetting("主机", server.Host().c_str());
    inst.SetFileServerSetting("端口", std::to_string(server.Port()).c_str());
    inst.SetFileServerSetting("根目录", "/");
    inst.AddUser(inst.CurrentLogin());
    inst.AddView("设计视图", "设计");
    const CString strUpCode = inst.AddItem("设计视图", "设计视图", "A");
    const fs::path work = fs::path(inst.Root()) / "work";
    fs::create_directories(work);
    setenv("QVPDM_WORK_DIR", work.c_str(), 1);

    // A file of random bytes, so that no layer gains from repeats.
    const std::string strLocal = (work / "big.bin").string();
    {
        std::mt19937_64 random(7);
        std::vector<unsigned long long> block(1 << 17);
        std::ofstream out(strLocal, std::ios::binary);
        for (int n = 0; n < nMegabytes; ++n)
        {
            for (auto& value : block)
                value = random();
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 8));
        }
    }
    CQVDBConnect* pConnect = CQVDBConnect::ObtainPdmConnection();
    CQVSaveFileToFTP saveFile;
    if (!pConnect || !saveFile.InitQVPDMFTP() || !saveFile.GetCurrentFtp())
    {
        std::fprintf(stderr, "no connection to the database or the file server\n");
        return 1;
    }
    CItemDocuments documents(pConnect, saveFile.GetCurrentFtp(), saveFile.GetFtpRoot(), strUpCode);
    const CString strOthers[4];
    CDocRecord doc;
    const std::string strSmall = (work / "big.dat").string();
    std::ofstream(strSmall) << "first";
    if (!documents.Attach(CString::FromUtf8(strSmall), inst.CurrentLogin(), "20270101", strOthers, {}, &doc))
    {
        std::fprintf(stderr, "attach failed: %s\n", documents.GetLastError().ToUtf8().c_str());
        return 1;
    }
    CDocVersions versions(pConnect, saveFile.GetCurrentFtp(), saveFile.GetFtpRoot(), strUpCode);
    // Each upload makes a new file, as a check-in does (an overwrite would pay for the truncation).
    const std::string strPlainUrl =
        "ftp://" + server.Host() + ":" + std::to_string(server.Port()) + "/plain-";
    std::vector<double> checkInMs, plainMs, putMs, tappedMs;
    for (int nRun = 0; nRun < nRuns; ++nRun)
    {
        CString strWorking;
        if (versions.CheckOut(doc, inst.CurrentLogin(), &strWorking) != CDocVersions::DONE)
        {
            std::fprintf(stderr, "check-out failed: %s\n", versions.GetLastError().ToUtf8().c_str());
            return 1;
        }
        auto start = std::chrono::steady_clock::now();
        if (versions.CheckIn(doc, inst.CurrentLogin(), CString::FromUtf8(strLocal), "bench") !=
            CDocVersions::DONE)
        {
            std::fprintf(stderr, "check-in failed: %s\n", versions.GetLastError().ToUtf8().c_str());
            return 1;
        }
        checkInMs.push_back(MsSince(start));
        start = std::chrono::steady_clock::now();
        if (!PlainUpload(strPlainUrl + std::to_string(nRun) + ".bin", strLocal))
        {
            std::fprintf(stderr, "the plain upload failed\n");
            return 1;
        }
        plainMs.push_back(MsSince(start));
        start = std::chrono::steady_clock::now();
        saveFile.GetCurrentFtp()->PutFile(CString::FromUtf8(strLocal),
                                          CString::Formatted("/put-%d.bin", nRun));
        putMs.push_back(MsSince(start));
        start = std::chrono::steady_clock::now();
        long long nTapped = 0;
        saveFile.GetCurrentFtp()->PutFile(
            CString::FromUtf8(strLocal), CString::Formatted("/tapped-%d.bin", nRun), {},
            [&](const char*, size_t n) { nTapped += static_cast<long long>(n); });
        tappedMs.push_back(MsSince(start));
        for (const char* pszName : {"plain-", "put-", "tapped-"})
            fs::remove(server.RootFolder() + "/" + pszName + std::to_string(nRun) + ".bin");
        for (const auto& entry :
             fs::directory_iterator(server.RootFolder() + "/Qv/Resource/" + strUpCode.ToUtf8() + "/versions"))
            fs::remove(entry.path()); // the older versions: only disk space here
    }
    std::printf("the connection's own upload %.0f ms, with a tap that only counts %.0f ms\n", Median(putMs),
                Median(tappedMs));
    // The last check-in as recorded and as on the server, against the file itself.
    long long nLocalSize = 0, nServerSize = 0;
    CString strLocalSha, strServerSha;
    CDocVersions::HashFile(CString::FromUtf8(strLocal), nLocalSize, strLocalSha);
    CDocVersions::HashFile(
        CString::FromUtf8(server.RootFolder() + "/Qv/Resource/" + strUpCode.ToUtf8() + "/big.dat"),
        nServerSize, strServerSha);
    std::vector<CVersionRecord> recorded;
    versions.ReadVersions(doc, recorded);
    const bool bSame = nLocalSize == nServerSize && strLocalSha == strServerSha && !recorded.empty() &&
                       recorded.back().nSize == nLocalSize && recorded.back().strSha256 == strLocalSha;
    std::printf("the last check-in %s: %lld bytes, SHA-256 %.16s...\n", bSame ? "verified" : "DIFFERS",
                nServerSize, strServerSha.GetString());
    const double dCheckIn = Median(checkInMs), dPlain = Median(plainMs);
    std::printf(
        "check-in of %d MB over FTP: median %.0f ms (%.0f MB/s); plain libcurl upload %.0f ms; ratio %.3f "
        "(goal 1.15)\n",
        nMegabytes, dCheckIn, nMegabytes * 1000.0 / dCheckIn, dPlain, dCheckIn / dPlain);

    // The history: rows as check-ins leave them, then the dialog's history of the document.
    const int nNewest = std::atoi(
        inst.QueryText(CVersionStatements::SelectNewestVersion(doc.strDocId, strUpCode)).GetString());
    for (int n = nNewest + 1; n <= nVersions; ++n)
    {
        CVersionRecord record;
        record.strDocId = doc.strDocId;
        record.strItemCode = strUpCode;
        record.nVersion = n;
        record.strCreatedBy = "bench";
        record.strCreatedAt = "20270104 12:00:00";
        record.strComment = CString::Formatted("第 %d 次修改", n);
        record.nSize = 1000 + n;
        record.strSha256 = std::string(64, 'a').c_str();
        inst.Execute(CVersionStatements::InsertVersion(record));
    }
    std::vector<double> historyMs, readMs;
    int nListed = 0;
    for (int nRun = 0; nRun < 5; ++nRun)
    {
        CAutomation::ScriptNextDialog(
            CQVDocManageDlg::IDD, CDialogScript()
                                      .Call(
                                          [&](CDialog* pDialog)
                                          {
                                              auto& dlg = *static_cast<CQVDocManageDlg*>(pDialog);
                                              dlg.m_listDocs.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
                                              const auto start = std::chrono::steady_clock::now();
                                              dlg.OnHistory();
                                              historyMs.push_back(MsSince(start));
                                              nListed = dlg.m_listVersions.GetItemCount();
                                          })
                                      .Press(IDCANCEL));
        CQVDocManage::NewAddDocuments("", "", 1, 1, "", "A", "设计视图", "", "", "", "");
        std::vector<CVersionRecord> rows;
        const auto start = std::chrono::steady_clock::now();
        versions.ReadVersions(doc, rows);
        readMs.push_back(MsSince(start));
    }
    std::printf(
        "history of %d versions in the document dialog: median %.1f ms (read alone %.1f ms), %d rows listed "
        "(goal 100 ms)\n",
        nVersions, Median(historyMs), Median(readMs), nListed);
    return 0;
}
