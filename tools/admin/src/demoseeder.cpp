#include "admin/demoseeder.h"

#include "admin/viewgenerator.h"
#include "platform/ftpconnection.h"
#include "savefile/qvsavefiletoftp.h"
#include "storage/binstatements.h"
#include "storage/docstatements.h"
#include "storage/partstatements.h"
#include "storage/userstatements.h"
#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "storage/itemrules.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Seed also takes a view of this name as the sign that the demonstration data is already there.
const char* const kDesignView = "设计视图";

// A file that is removed when the scope ends, however it ends.
struct CRemovedAtEnd
{
    fs::path path;
    ~CRemovedAtEnd()
    {
        // The overload with an error code does not throw when the file cannot be removed, as a
        // destructor must not.
        std::error_code ec;
        fs::remove(path, ec);
    }
};

class CSeedWriter
{
public:
    // The next free number for the date is read once, here; Item counts on in memory from there.
    CSeedWriter(const _ConnectionPtr& pConnection, const CString& strDate)
        : m_pConnection(pConnection), m_strDate(strDate),
          m_nSeq(CViewGenerator::NextSequence(pConnection, strDate))
    {
    }

    void Run(const CSqlStatement& statement) { m_pConnection->Execute(statement); }

    // One view item; its item number.
    CString Item(const CString& strView, const CString& strPath, const CString& strCode,
                 const char* pszWay = CItemRules::ByHandWay(), const CString& strPart = CString(),
                 const CString& strProduct = CString())
    {
        CViewItemRow row;
        row.strViewName = strView;
        row.strPathName = strPath;
        row.strUpCode = m_strDate + CString::Formatted("%04ld", m_nSeq++);
        row.strCode = strCode;
        row.strPartCode = strPart;
        row.strProductDwgCode = strProduct;
        row.strCreateWay = pszWay;
        row.strCodeRemark = "演示数据";
        m_pConnection->Execute(CViewStatements::InsertItem(row));
        ++m_nItems;
        return row.strUpCode;
    }

    // A document row and its file on the file server: FilePath is the item's folder below the
    // server's root, FileName the file's name in it.
    void Document(const CString& strUpCode, const CString& strLabel, const CString& strLogin, int n)
    {
        const CString strFile = CString::Formatted("说明书%d.txt", n);
        const CString strFolder = CItemRules::ItemFolder(strUpCode);
        CDocRecord record;
        record.strDocId = strUpCode + CString::Formatted("-%d", n);
        record.strItemCode = strUpCode;
        record.strDocName = "设计说明书";
        record.strFileName = strFile;
        record.strFilePath = strFolder;
        record.strCreateUser = strLogin;
        record.strCreateDate = m_strDate;
        Run(CDocStatements::InsertDocument(record));
        const CString strText = CString("设计说明书 ") + CString::Formatted("%d", n) +
                                "\n视图项: " + strLabel + "\n编号: " + strUpCode + "\n(演示数据)\n";
        m_files.push_back({strFolder, strFile, strText});
    }

    // Puts the documents' files on the installation's file server (the local folder or an FTP
    // server, as its setting says); throws _com_error naming what failed.
    void WriteFiles()
    {
        if (m_files.empty())
            return;
        if (!m_server.InitQVPDMFTP())
            throw _com_error(CString("不能连接文件服务器: ") + m_server.GetLastError());
        CFtpConnection* pFtp = m_server.GetCurrentFtp();
        CString strRoot = m_server.GetFtpRoot();
        // The folder paths are appended directly to the root, and MakeFolders starts its search
        // behind it, so it must end with a slash.
        if (strRoot.IsEmpty() || strRoot.GetAt(strRoot.GetLength() - 1) != '/')
            strRoot += "/";
        // One private file to upload from, made so that nobody else can place or read it.
        std::string strLocal = (fs::temp_directory_path() / "qvpdm-seed-XXXXXX").string();
        // mkstemp writes the chosen name over the X characters, so it needs a string it can
        // change. It also creates the file, which rules out a clash with an existing one.
        const int nFd = mkstemp(strLocal.data());
        if (nFd < 0)
            throw _com_error("不能建立临时文件");
        // Only the name is needed from here on; the file is opened anew for each document.
        close(nFd);
        const CRemovedAtEnd temp{strLocal};
        const fs::path& local = temp.path;
        for (const auto& file : m_files)
        {
            // Mid(1) drops the leading slash, as the root already ends with one: /data/ and
            // /Qv/Resource/X/ give /data/Qv/Resource/X/ as the folder.
            const CString strFolder = strRoot + file.strFolder.Mid(1);
            MakeFolders(*pFtp, strRoot, strFolder);
            {
                // The inner block closes the stream before the upload, so the file on disk is
                // complete when PutFile reads it. Truncating removes the text of the document
                // before.
                std::ofstream out(local, std::ios::binary | std::ios::trunc);
                out << file.strText.ToUtf8();
            }
            const CString strRemote = strFolder + file.strName;
            if (!pFtp->PutFile(CString::FromUtf8(local.string()), strRemote))
                throw _com_error(CString("不能写入文档文件 ") + strRemote + ": " + pFtp->GetLastErrorText());
            // Noted after the upload has succeeded, so RemoveFiles deals with files this run has
            // put there.
            m_written.push_back(strRemote);
        }
    }

    // Takes the files back when the rows are not kept.
    void RemoveFiles()
    {
        // There is no connection when the failure came before WriteFiles connected, and then
        // nothing was uploaded either.
        CFtpConnection* pFtp = m_server.GetCurrentFtp();
        if (!pFtp)
            return;
        for (const CString& strFile : m_written)
            pFtp->Remove(strFile);
        // Folders were noted parent before child; going backwards empties the inner ones first.
        // Folders that existed before are not in the list and stay.
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it)
            pFtp->RemoveDirectory(*it);
    }

    int Items() const { return m_nItems; }

private:
    _ConnectionPtr m_pConnection;
    CString m_strDate;
    long m_nSeq;
    int m_nItems = 0;
    // Each folder below strRoot on the way to strFolder ("<root>Qv/Resource/<UpCode>/"), made when
    // missing; the ones made here are remembered for RemoveFiles.
    void MakeFolders(CFtpConnection& ftp, const CString& strRoot, const CString& strFolder)
    {
        // Stops at each slash behind the root: for /data/Qv/Resource/X/ it visits /data/Qv, then
        // /data/Qv/Resource, then /data/Qv/Resource/X.
        for (int nSlash = strFolder.Find('/', strRoot.GetLength()); nSlash >= 0;
             nSlash = strFolder.Find('/', nSlash + 1))
        {
            const CString strPath = strFolder.Left(nSlash);
            // Being able to enter the folder serves as the test that it exists.
            if (ftp.SetCurrentDirectory(strPath))
                continue;
            if (!ftp.CreateDirectory(strPath))
                throw _com_error(CString("不能建立文件服务器上的文件夹 ") + strPath + ": " +
                                 ftp.GetLastErrorText());
            m_folders.push_back(strPath);
        }
    }

    struct CSeedFile
    {
        CString strFolder; // "/Qv/Resource/<UpCode>/", below the server's root
        CString strName;
        CString strText;
    };
    std::vector<CSeedFile> m_files;
    CQVSaveFileToFTP m_server;
    std::vector<CString> m_written;
    std::vector<CString> m_folders;
};

const char* const kParts[] = {"轴",   "齿轮", "箱体", "端盖", "轴承座",
                              "法兰", "支架", "螺栓", "垫圈", "联轴器"};
const char* const kTops[] = {"减速器", "电动机", "传动装置", "控制柜", "机架", "液压系统"};

CString PartCode(int i)
{
    // The 60 seeded parts run from QV-1000 to QV-1059.
    return CString::Formatted("QV-%04d", 1000 + i);
}
CString ProductCode(int i)
{
    // Ten parts share a product: 0 to 9 belong to CP-01, 50 to 59 to CP-06.
    return CString::Formatted("CP-%02d", i / 10 + 1);
}

void SeedPartsAndViews(CSeedWriter& w)
{
    for (int i = 0; i < 60; ++i)
        w.Run(CPartStatements::InsertPart(PartCode(i), ProductCode(i),
                                          CString(kParts[i % 10]) + CString::Formatted("%d", i / 10 + 1)));
    w.Run(CViewStatements::InsertView(kDesignView, "设计资源视图"));
    w.Run(CViewStatements::InsertView("工艺视图", "工艺资源视图"));
    w.Run(CViewStatements::InsertView("标准件视图", "标准件库"));
    w.Run(CViewStatements::InsertView("空视图", ""));
}

// Six products, five assemblies each (the same labels under every product), eight items below
// each assembly, two of them bound to parts; the first two products go one level deeper.
void SeedDesignView(CSeedWriter& w, const CString& strLogin)
{
    int nPart = 0, nDocs = 0;
    for (int t = 0; t < 6; ++t)
    {
        const CString strTop = kTops[t];
        const CString strTopCode = w.Item(kDesignView, kDesignView, strTop);
        if (t == 0)
            w.Document(strTopCode, strTop, strLogin, ++nDocs);
        for (int a = 1; a <= 5; ++a)
        {
            const CString strAssembly = CString::Formatted("部件%02d", a);
            const CString strAssemblyPath = CViewPaths::ChildPrefix(kDesignView, kDesignView, strTop);
            w.Item(kDesignView, strAssemblyPath, strAssembly);
            const CString strItemPath = strAssemblyPath + strAssembly + "\\";
            for (int k = 1; k <= 6; ++k)
            {
                const CString strGroup = CString::Formatted("组件%d", k);
                const CString strCode = w.Item(kDesignView, strItemPath, strGroup);
                if (nDocs < 30 && k <= 2)
                    w.Document(strCode, strGroup, strLogin, ++nDocs);
                if (t >= 2)
                    continue;
                w.Item(kDesignView, strItemPath + strGroup + "\\", "零件图A");
                w.Item(kDesignView, strItemPath + strGroup + "\\", "零件图B");
            }
            for (int p = 0; p < 2; ++p, ++nPart)
                w.Item(kDesignView, strItemPath, PartCode(nPart % 60), CItemRules::PartBoundWay(), PartCode(nPart % 60),
                       ProductCode(nPart % 60));
        }
    }
}

void SeedOtherViews(CSeedWriter& w)
{
    const char* const kSteps[] = {"下料", "机加工", "热处理"};
    for (const char* pszStep : kSteps)
    {
        // As in the design view, the top-level item carries the view's name as its path and its
        // children the label with a backslash.
        w.Item("工艺视图", "工艺视图", pszStep);
        for (int k = 1; k <= 4; ++k)
            w.Item("工艺视图", CString(pszStep) + "\\", CString::Formatted("工序%d", k * 10));
    }
    // Labels with LIKE wildcards: each sub-tree holds only its own rows.
    const char* const kStandard[] = {"M8_螺栓", "M8X螺栓", "100%检验", "100X检验"};
    // In a LIKE pattern the underscore of M8_螺栓 would also match M8X螺栓, and the percent sign of
    // 100%检验 would match 100X检验, so a query that does not escape them finds rows of the neighbour.
    for (const char* pszLabel : kStandard)
    {
        w.Item("标准件视图", "标准件视图", pszLabel);
        w.Item("标准件视图", CString(pszLabel) + "\\", "规格表");
    }
}

void SeedUsers(CSeedWriter& w, const CString& strLogin)
{
    // The account's name is not known here; the login is no name to show twice.
    w.Run(CUserStatements::InsertUser(strLogin, "", "设计部"));
    w.Run(CUserStatements::InsertRight(strLogin, "视图管理"));
    const char* const kViews[] = {kDesignView, "工艺视图", "标准件视图"};
    for (const char* pszView : kViews)
        w.Run(
            CViewStatements::InsertMaintainGrant(pszView, strLogin, pszView == kViews[2] ? "20991231" : ""));
    if (strLogin.CompareNoCase("zhangsan") == 0)
        return;
    // A second user whose right has run out, to show the refusal.
    w.Run(CUserStatements::InsertUser("zhangsan", "张三", "工艺部"));
    w.Run(CUserStatements::InsertRight("zhangsan", "视图管理"));
    w.Run(CViewStatements::InsertMaintainGrant(kDesignView, "zhangsan", "20200101"));
}
} // namespace

int CDemoSeeder::Seed(const _ConnectionPtr& pConnection, const CString& strLogin, const CString& strDate)
{
    _RecordsetPtr pCheck = ADORecordset::Create();
    pCheck->Open(CViewStatements::CountViews(kDesignView), pConnection);
    if (pCheck->GetCollect(0).ToInt64() > 0)
        throw _com_error("演示数据已经存在 (有视图 设计视图); 重新开始请用 reset-demo --yes");
    pCheck->Close();

    CSeedWriter writer(pConnection, strDate);
    pConnection->BeginTrans();
    try
    {
        SeedPartsAndViews(writer);
        SeedDesignView(writer, strLogin);
        SeedOtherViews(writer);
        SeedUsers(writer, strLogin);
        // The demo shows the recycle bin.
        pConnection->Execute(CBinStatements::WriteSetting(
            CBinStatements::RetentionSetting(),
            CString::Formatted("%d", CBinStatements::NewInstallationRetention())));
        writer.WriteFiles();
        pConnection->CommitTrans();
    }
    catch (...)
    {
        writer.RemoveFiles();
        pConnection->RollbackTrans();
        throw;
    }
    return writer.Items();
}
