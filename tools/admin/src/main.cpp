// qvpdm-admin: prepares an installation and manages its users, rights and test data.
#include "admin/admincommands.h"
#include "admin/admininput.h"
#include "admin/adminsearch.h"
#include "admin/bincommands.h"
#include "admin/demoseeder.h"
#include "admin/installationcheck.h"
#include "admin/installationsetup.h"
#include "admin/terminaltext.h"
#include "storage/pdmschema.h"
#include "storage/versionstatements.h"
#include "storage/viewwritetransaction.h"
#include "admin/viewexport.h"
#include "admin/viewgenerator.h"
#include "admin/viewimport.h"
#include "dbconnect/installationwarnings.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/ftpconnection.h"
#include "platform/install.h"
#include "recyclebin/recyclebin.h"
#include "savefile/itemfolderremover.h"
#include "savefile/qvsavefiletoftp.h"
#include "user/user.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const char* const kUsage =
    "用法: qvpdm-admin [--install DIR] COMMAND ...\n"
    "  init [--postgres [--host H] [--port P] [--database D] [--user U]]\n"
    "                                  设置, 数据库表, 文件服务器文件夹, 对象页插件\n"
    "                                  (PostgreSQL 默认: 127.0.0.1, 5432, qvpdm; 不给 --user 时\n"
    "                                  每个用户以自己的角色连接)\n"
    "  seed-demo                       演示视图, 视图项, 零件, 文档和它们的文件; 你得到权限\n"
    "  reset-demo --yes                删除所有表和文件服务器文件夹, 再 init 和 seed-demo:\n"
    "                                  全新的演示安装\n"
    "  add-user LOGIN [NAME]           登记用户 (PostgreSQL: 也建立其登录角色, 属于用户组)\n"
    "  grant LOGIN RIGHT               给予权限 (视图管理, 数据超级查看)\n"
    "  revoke LOGIN RIGHT              收回权限\n"
    "  grant-view VIEW LOGIN [--until YYYYMMDD]\n"
    "                                  视图的维护权限 (再次运行: 新的期限)\n"
    "  revoke-view VIEW LOGIN          收回视图的维护权限\n"
    "  add-view NAME [--prompt TEXT]   新的空视图, 你得到它的维护权限; TEXT 是根项的名称\n"
    "                                  (默认: NAME)\n"
    "  rename-view NAME NEW [--prompt TEXT]\n"
    "                                  视图连同其视图项和维护权限改名\n"
    "  remove-view NAME [--with-items [--yes]]\n"
    "                                  删除视图及其维护权限; 有视图项的视图只在给出\n"
    "                                  --with-items 时 (列出数目) 并且加 --yes 时才删除,\n"
    "                                  连同其文档和文件夹\n"
    "  list                            用户及其权限, 视图及其视图项数目, 视图维护权限\n"
    "  gen-view NAME [--rows N] [--shape deep|wide] [--children K]\n"
    "                                  供性能测试的大视图\n"
    "  export-view VIEW [--under PATH] FILE\n"
    "                                  视图的视图项 (或 PATH 处的子树) 写入 .csv 或 .xlsx\n"
    "  import-view VIEW FILE [--under PATH] [--dry-run]\n"
    "                                  从这样的文件读入视图项, 先检查, 在一个事务中写入;\n"
    "                                  没有人维护的视图: 你得到它的维护权限\n"
    "  check [--repair] [--hashes]     没有上级的行, 没有视图项或文件的文档, 没有行的视图项\n"
    "                                  文件夹, 删除留下的文件夹; --repair 删除这些文件夹和已删\n"
    "                                  视图项的文档记录, 每一个先加锁再看一次 (视图项的行和\n"
    "                                  缺少文件的记录保留); 每个文档版本的文件及其大小,\n"
    "                                  加 --hashes 时还有其 SHA-256; 版本记录从不删除\n"
    "  checkouts                       已签出的文档: 签出人, 签出时间, 哪台机器\n"
    "  break-checkout DOCID            解除该文档的签出 (签出人的修改不签入); 打开的视图\n"
    "                                  立即显示\n"
    "  bin retention [DAYS]            显示或设定删除的内容在回收站中保留的天数 (0: 删除即\n"
    "                                  永久删除; 新的安装: 30)\n"
    "  bin list [VIEW]                 回收站的条目: 编号, 视图, 路径, 删除者, 时间, 视图项数,\n"
    "                                  文档数, 剩余天数\n"
    "  bin restore ID [--under PATH] [--label TEXT]\n"
    "                                  把条目恢复到原处 (或 PATH 之下, 名称为 TEXT)\n"
    "  bin purge [ID]                  永久删除超过保留期的条目; 给出 ID: 提前删除这一个\n"
    "                                  (只限 admin)\n"
    "  search TEXT [--view VIEW] [--tsv]\n"
    "                                  名称, 编号, 零件代号, 产品图号, 备注或文档中含有 TEXT\n"
    "                                  (至少两个字符) 的视图项, 前 200 个\n"
    "qvpdm-admin COMMAND --help: 一个命令的用法; qvpdm-admin --version: 版本.\n"
    "退出码: 0 完成, 1 被拒绝或失败, 2 命令行有误; check: 发现问题时为 1 (--repair 之后:\n"
    "仍有问题时).\n";

// ExitUsage comes only from UsageError, for a command line ParseArgs rejects. A bad option value
// found later, such as a port out of range, is thrown as CAdminError and ends with ExitFailed.
enum ExitCode
{
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2
};

// A verb: its positional arguments (the optional ones after the required ones) and its options.
struct CVerb
{
    const char* pszName;
    // These names are also shown to the user: ParseArgs reports the first one that has no word.
    std::vector<const char*> required;
    std::vector<const char*> optional;
    std::set<std::string> options; // "--name" with a value; "postgres" and "yes" stand alone
};

const std::vector<CVerb>& Verbs()
{
    static const std::vector<CVerb> kVerbs = {
        {"init", {}, {}, {"postgres", "host", "port", "database", "user"}},
        {"seed-demo", {}, {}, {}},
        {"reset-demo", {}, {}, {"yes"}},
        {"add-user", {"LOGIN"}, {"NAME"}, {}},
        {"grant", {"LOGIN", "RIGHT"}, {}, {}},
        {"revoke", {"LOGIN", "RIGHT"}, {}, {}},
        {"grant-view", {"VIEW", "LOGIN"}, {}, {"until"}},
        {"revoke-view", {"VIEW", "LOGIN"}, {}, {}},
        {"add-view", {"NAME"}, {}, {"prompt"}},
        {"rename-view", {"NAME", "NEW"}, {}, {"prompt"}},
        {"remove-view", {"NAME"}, {}, {"with-items", "yes"}},
        {"list", {}, {}, {}},
        {"gen-view", {"NAME"}, {}, {"rows", "shape", "children"}},
        {"check", {}, {}, {"repair", "hashes"}},
        {"checkouts", {}, {}, {}},
        {"break-checkout", {"DOCID"}, {}, {}},
        {"export-view", {"VIEW", "FILE"}, {}, {"under"}},
        {"import-view", {"VIEW", "FILE"}, {}, {"under", "dry-run"}},
        {"search", {"TEXT"}, {}, {"view", "tsv"}},
        {"bin", {"ACTION"}, {"ARGUMENT"}, {"under", "label"}},
    };
    return kVerbs;
}

bool IsSwitch(const std::string& strName)
{
    return strName == "postgres" || strName == "yes" || strName == "repair" || strName == "with-items" ||
           strName == "dry-run" || strName == "hashes" || strName == "tsv";
}

struct CArgs
{
    // Set once ParseArgs has succeeded; RunCommand dereferences it without a test.
    const CVerb* pVerb = nullptr;
    // Index 0 is the first argument after the verb, so for "grant LOGIN RIGHT" the right is
    // words[1].
    std::vector<CString> words;               // positional after the verb, GBK
    std::map<std::string, std::string> flags; // option name without "--" -> value (UTF-8)
};

// The texts here are GBK; the terminal reads UTF-8.
void Print(FILE* pFile, const CString& strText)
{
    std::fputs(strText.ToUtf8().c_str(), pFile);
}

// One line that may hold names from the database or the server.
void PrintLine(FILE* pFile, const CString& strLine)
{
    std::fprintf(pFile, "%s\n", TerminalText(strLine).c_str());
}

// One line per problem: a driver's message of several lines is joined; the names in it may come
// from the database.
int Fail(const CString& text, int nCode = ExitFailed)
{
    std::string strLine = text.ToUtf8();
    for (char& c : strLine)
        if (c == '\n' || c == '\t' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "qvpdm-admin: %s\n", TerminalText(CString::FromUtf8(strLine)).c_str());
    return nCode;
}

// Separate from Fail so that a wrong command line gets its own exit code and a pointer to --help.
int UsageError(const CString& text)
{
    return Fail(text + " (qvpdm-admin --help 列出命令)", ExitUsage);
}

// Shows bytes that are not text as \xNN, so the message can name them.
CString Escaped(const std::string& bytes)
{
    std::string out;
    // The bytes must be unsigned: a negative char would be sign-extended and printed with more
    // than two hex digits. Byte 0xFF comes out as the four characters \xFF.
    for (unsigned char c : bytes)
    {
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return CString(out);
}

// The match is exact and case-sensitive; null means there is no such verb.
const CVerb* FindVerb(const std::string& strName)
{
    for (const CVerb& verb : Verbs())
        if (strName == verb.pszName)
            return &verb;
    return nullptr;
}

// Before the command any command's option may stand; after it only that command's.
bool IsKnownOption(const std::string& strName, const CVerb* pVerb)
{
    if (pVerb)
        return pVerb->options.count(strName) > 0;
    for (const CVerb& verb : Verbs())
        if (verb.options.count(strName))
            return true;
    return false;
}

// The usage of one command: its entry of the help, then the exit codes.
std::string VerbUsage(const CVerb& verb)
{
    const std::string strUsage = kUsage, strHead = std::string("\n  ") + verb.pszName + " ";
    const size_t nExit = strUsage.find("退出码:");
    if (strUsage.find(strHead) == std::string::npos || nExit == std::string::npos)
        return strUsage;
    // Every entry of the command (bin has one per sub-command), each with the lines indented
    // further below it.
    std::string strEntries;
    for (size_t nStart = strUsage.find(strHead); nStart != std::string::npos && nStart < nExit;
         nStart = strUsage.find(strHead, nStart + 1))
    {
        size_t nEnd = strUsage.find('\n', nStart + 1);
        while (nEnd != std::string::npos && strUsage.compare(nEnd + 1, 3, "   ") == 0)
            nEnd = strUsage.find('\n', nEnd + 1);
        strEntries += strUsage.substr(nStart + 1, nEnd - nStart);
    }
    return "用法: qvpdm-admin [--install DIR] " + std::string(verb.pszName) + " ...\n" + strEntries +
           strUsage.substr(nExit);
}

// The command the words name, skipping the value of --install; null when none is named.
const CVerb* NamedVerb(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--install") == 0)
            ++i;
        else if (argv[i][0] != '-')
            return FindVerb(argv[i]);
    }
    return nullptr;
}

// Empty when the command line makes sense, else what is wrong with it.
CString ParseArgs(int argc, char** argv, CArgs& args)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (!CAdminInput::IsValidUtf8(word))
            return CString("参数不是有效的 UTF-8 文本: ") + Escaped(word);
        if (word.rfind("--", 0) != 0)
        {
            positional.push_back(word);
            continue;
        }
        std::string strName = word.substr(2), strValue;
        const size_t nEqual = strName.find('=');
        const bool bInline = nEqual != std::string::npos;
        if (bInline)
        {
            strValue = strName.substr(nEqual + 1);
            strName = strName.substr(0, nEqual);
        }
        // Named as unknown before its value is looked for: "check --bogus" is no missing value.
        const CVerb* pVerb = positional.empty() ? nullptr : FindVerb(positional[0]);
        if (!positional.empty() && !pVerb)
            return CString("没有命令 ") + CString::FromUtf8(positional[0]);
        if (strName != "install" && !IsKnownOption(strName, pVerb))
            return (pVerb ? CString(pVerb->pszName) + ": " : CString()) + "没有选项 --" +
                   CString::FromUtf8(strName);
        if (IsSwitch(strName))
        {
            if (bInline)
                return CString("--") + strName.c_str() + " 不带值";
            args.flags[strName] = "1";
            continue;
        }
        if (!bInline)
        {
            if (i + 1 >= argc)
                return CString("--") + strName.c_str() + " 需要一个值";
            strValue = argv[++i];
            if (!CAdminInput::IsValidUtf8(strValue))
                return CString("参数不是有效的 UTF-8 文本: ") + Escaped(strValue);
        }
        args.flags[strName] = strValue;
    }
    if (positional.empty())
        return "没有给出命令";
    args.pVerb = FindVerb(positional[0]);
    if (!args.pVerb)
        return CString("没有命令 ") + CString::FromUtf8(positional[0]);
    const CVerb& verb = *args.pVerb;
    for (const auto& flag : args.flags)
        if (flag.first != "install" && !verb.options.count(flag.first))
            return CString(verb.pszName) + ": 没有选项 --" + CString::FromUtf8(flag.first);
    const size_t nGiven = positional.size() - 1;
    if (nGiven < verb.required.size())
        return CString(verb.pszName) + ": 缺少参数 " + verb.required[nGiven];
    if (nGiven > verb.required.size() + verb.optional.size())
        return CString(verb.pszName) + ": 多余的参数 " +
               CString::FromUtf8(positional[verb.required.size() + verb.optional.size() + 1]);
    for (size_t i = 1; i < positional.size(); ++i)
        args.words.push_back(CString::FromUtf8(positional[i]));
    if (verb.options.count("postgres") == 0)
        return {};
    for (const char* pszName : {"host", "port", "database", "user"})
        if (args.flags.count(pszName) && !args.flags.count("postgres"))
            return CString("init: --") + pszName + " 只与 --postgres 一起用";
    return {};
}

// The default applies only when the option is absent. "--host=" yields an empty text, not the
// default, which is why callers test for blank values where these are not allowed.
CString Flag(const CArgs& args, const char* pszName, const char* pszDefault = "")
{
    const auto it = args.flags.find(pszName);
    return CString::FromUtf8(it == args.flags.end() ? pszDefault : it->second);
}

// An optional argument that was left out reads as an empty text, such as NAME of add-user.
CString Word(const CArgs& args, size_t nIndex)
{
    return nIndex < args.words.size() ? args.words[nIndex] : CString();
}

// A whole number in [nMin, nMax], else a refusal that names the option.
long NumberFlag(const CArgs& args, const char* pszName, const char* pszDefault, long nMin, long nMax)
{
    const CString strValue = Flag(args, pszName, pszDefault);
    char* pEnd = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure. Text after the digits, as in "10x", is caught by pEnd not standing at the
    // end.
    errno = 0;
    const long nValue = std::strtol(strValue, &pEnd, 10);
    if (strValue.IsEmpty() || *pEnd != '\0' || errno != 0 || nValue < nMin || nValue > nMax)
        throw CAdminError{CString("--") + pszName + " " + strValue +
                          CString::Formatted(" 不是 %ld 到 %ld 之间的整数", nMin, nMax)};
    return nValue;
}

int RunInit(const CArgs& args)
{
    CInstallationSetup::CDbChoice choice;
    if (args.flags.count("postgres"))
    {
        choice.bKeepExisting = false;
        choice.info.driver = CAdoDriver::Postgres;
        choice.info.strHost = Flag(args, "host", "127.0.0.1");
        choice.info.nPort = static_cast<int>(NumberFlag(args, "port", "5432", 1, 65535));
        choice.info.strDatabase = Flag(args, "database", "qvpdm");
        choice.info.strUser = Flag(args, "user"); // none: each user connects as their own role
        if (CAdminInput::IsBlank(choice.info.strHost) || CAdminInput::IsBlank(choice.info.strDatabase))
            throw CAdminError{"init: --host 和 --database 不能为空"};
    }
    CString strError;
    if (!CInstallationSetup::Init(choice, &strError) || !CInstallationSetup::InstallObjectPage(&strError))
        return Fail(strError);
    PrintLine(stdout, CString("安装已就绪: ") + QvInstallRoot());
    if (!CPdmSchema::SecurityNote().IsEmpty())
        PrintLine(stdout, CString("注意: ") + CPdmSchema::SecurityNote());
    return ExitOk;
}

// Takes the date from the database server rather than this machine's clock. Throws when there is
// no connection or no answer, so callers never work with an empty date.
CString ServerDate()
{
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    const CString strDate = pConnect ? pConnect->FetchServerDate(0) : CString();
    if (strDate.IsEmpty())
        throw CAdminError{CString("不能读取服务器日期: ") + (pConnect ? pConnect->GetLastError() : "")};
    return strDate;
}

int RunSeed(const _ConnectionPtr& pConnection)
{
    const CString strLogin = AuthenticatedLogName();
    if (strLogin.IsEmpty())
        return Fail("不能确定运行此命令的用户");
    const int nItems = CDemoSeeder::Seed(pConnection, strLogin, ServerDate());
    PrintLine(stdout,
              CString::Formatted("演示数据: %d 个视图项; 用户 ", nItems) + strLogin + " 可维护这些视图");
    return ExitOk;
}

// Drops the tables and the file-server folders, then makes the installation as init and
// seed-demo would.
int RunResetDemo(const CArgs& args)
{
    if (!args.flags.count("yes"))
        return Fail("reset-demo 删除安装的数据库中所有 PDM 表和 fileserver/Qv/Resource 下所有文件夹; "
                    "确要如此请加 --yes");
    CString strError;
    _ConnectionPtr pConnection = CInstallationSetup::OpenDatabase(&strError);
    // OpenDatabase may refuse while a current connection still exists. That is enough here, since
    // the tables are dropped and made again anyway; only when both are absent does the reset stop.
    if (!pConnection && !CQVDBConnect::GetCurDBConnect())
        return Fail(strError); // not even a database to reset: init makes one
    pConnection = CQVDBConnect::GetCurDBConnect()->GetPtrPDM();
    // Drop has to come first, because Create throws when the schema already exists. Each runs in a
    // transaction of its own.
    CPdmSchema::Drop(pConnection);
    CPdmSchema::Create(pConnection);
    if (!CInstallationSetup::ClearResourceFolders(&strError) || !CInstallationSetup::Init({}, &strError) ||
        !CInstallationSetup::InstallObjectPage(&strError))
        return Fail(strError);
    return RunSeed(pConnection);
}

int RunGenView(const _ConnectionPtr& pConnection, const CArgs& args)
{
    CViewGenerator::COptions options;
    options.strViewName = args.words[0];
    if (CAdminInput::IsBlank(options.strViewName))
        throw CAdminError{"gen-view: 视图名称不能为空"};
    options.nRows = NumberFlag(args, "rows", "1000", 1, 100000000);
    const CString strShape = Flag(args, "shape", "wide");
    if (strShape != "deep" && strShape != "wide")
        throw CAdminError{"--shape 只能是 deep 或 wide"};
    options.shape = strShape == "deep" ? CViewGenerator::Deep : CViewGenerator::Wide;
    options.nChildren = static_cast<int>(NumberFlag(args, "children", "0", 0, 1000000));
    if (options.shape == CViewGenerator::Deep && options.nChildren == 1)
        throw CAdminError{"--shape deep 需要 --children 至少为 2"};
    options.strDate = ServerDate();
    options.pProgress = stderr;
    const long nRows = CViewGenerator::Generate(pConnection, options);
    PrintLine(stdout, CString("视图 ") + options.strViewName + CString::Formatted(": %ld 行", nRows));
    return ExitOk;
}

int RunCheck(const CArgs& args)
{
    CQVSaveFileToFTP fileServer;
    CFtpConnection* pFtp = fileServer.InitQVPDMFTP() ? fileServer.GetCurrentFtp() : nullptr;
    if (!pFtp)
        Fail(CString("不能连接文件服务器, 文件和文件夹未检查: ") + fileServer.GetLastError());
    CInstallationCheck check(CQVDBConnect::GetCurDBConnect(), pFtp, fileServer.GetFtpRoot());
    check.SetCheckHashes(args.flags.count("hashes") > 0);
    check.Run();
    check.Print();
    const bool bComplete = pFtp && check.FileServerChecked();
    if (pFtp && !bComplete)
        Fail(CString("不能列出文件服务器上的视图项文件夹: ") + pFtp->GetLastErrorText());
    if (!args.flags.count("repair"))
        return check.Findings().empty() && bComplete ? ExitOk : ExitFailed;
    if (!pFtp)
        return Fail("--repair 需要连接文件服务器");
    // The recycle bin's folders first: a folder on its way is no stray one.
    CRecycleBin bin(CQVDBConnect::GetCurDBConnect(), pFtp, fileServer.GetFtpRoot());
    for (const CRecycleBin::CLeft& left : bin.CompleteMoves())
        PrintLine(stdout, CString("repair: 文件夹未能移动: ") + left.strUpCode + " " + left.strWhy);
    CItemFolderRemover remover(pFtp, fileServer.GetFtpRoot());
    check.Repair(
        [&](const CString& strUpCode, CString& strWhy)
        {
            if (remover.RemoveItemFolder(strUpCode))
                return true;
            strWhy = pFtp->GetLastErrorText();
            return false;
        });
    // What is left decides, read afresh.
    CInstallationCheck after(CQVDBConnect::GetCurDBConnect(), pFtp, fileServer.GetFtpRoot(), stdout, nullptr);
    after.SetCheckHashes(args.flags.count("hashes") > 0);
    after.Run();
    Print(stdout, "修复之后:\n");
    after.Print();
    return after.Findings().empty() ? ExitOk : ExitFailed;
}

int RunCheckouts(const _ConnectionPtr& pConnection)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CVersionStatements::SelectCheckedOut(), pConnection);
    int nCount = 0;
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext(), ++nCount)
        PrintLine(stdout, pRecordset->GetText(0) + "\t" + pRecordset->GetText(1) + "\t" +
                              pRecordset->GetText(2) + "\t" + pRecordset->GetText(3) + "\t" +
                              pRecordset->GetText(4) + "\t" + pRecordset->GetText(5));
    pRecordset->Close();
    PrintLine(stdout, CString::Formatted("%d 个文档已签出", nCount));
    return ExitOk;
}

// The item is held first, as by every write on its documents, and the open views are told.
int RunBreakCheckout(const _ConnectionPtr& pConnection, const CString& strDocId)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CVersionStatements::SelectDocumentById(strDocId), pConnection);
    if (pRecordset->IsEOF())
        return Fail(CString("没有这个文档: ") + strDocId);
    const CString strItemCode = pRecordset->GetText(1);
    const CString strDocName = pRecordset->GetText(2);
    pRecordset->Close();
    CViewWriteTransaction transaction(CQVDBConnect::GetCurDBConnect());
    if (!transaction.Begin())
        return Fail(transaction.GetError());
    CString strView, strPath, strCode;
    if (transaction.HoldItemByNumber(strItemCode, &strView, &strPath, &strCode) !=
        CViewWriteTransaction::HOLD_OK)
        return Fail(CString("文档的视图项不能锁定: ") + transaction.GetError());
    const long nChanged = pConnection->Execute(CVersionStatements::BreakCheckOut(strDocId, strItemCode));
    if (nChanged == 0)
        return Fail(CString("文档没有被签出: ") + strDocName);
    if (!transaction.RecordChange(CViewWriteTransaction::CHANGE_DOCUMENTS, strView, strPath, strCode, strPath,
                                  strCode) ||
        !transaction.Commit())
        return Fail(transaction.GetError());
    PrintLine(stdout, CString("已解除签出: ") + strDocName + " (" + strDocId + ")");
    return ExitOk;
}

int RunBin(const CArgs& args)
{
    CBinCommands bin(CQVDBConnect::GetCurDBConnect());
    const CString strAction = Word(args, 0);
    if (strAction == "retention")
        bin.Retention(Word(args, 1));
    else if (strAction == "list")
        bin.List(Word(args, 1));
    else if (strAction == "restore" && !Word(args, 1).IsEmpty())
        bin.Restore(Word(args, 1), Flag(args, "under"), Flag(args, "label"));
    else if (strAction == "purge")
        bin.Purge(Word(args, 1));
    else
        return UsageError(
            "bin: retention [DAYS], list [VIEW], restore ID [--under PATH] [--label TEXT] 或 purge [ID]");
    return ExitOk;
}

int RunCommand(const CArgs& args)
{
    const std::string strVerb = args.pVerb->pszName;
    if (strVerb == "init")
        return RunInit(args);
    if (strVerb == "reset-demo")
        return RunResetDemo(args);
    CString strError;
    _ConnectionPtr pConnection = CInstallationSetup::OpenDatabase(&strError);
    if (!pConnection)
        return Fail(strError);
    if (strVerb == "seed-demo")
        return RunSeed(pConnection);
    if (strVerb == "gen-view")
        return RunGenView(pConnection, args);
    if (strVerb == "check")
        return RunCheck(args);
    if (strVerb == "checkouts")
        return RunCheckouts(pConnection);
    if (strVerb == "break-checkout")
        return RunBreakCheckout(pConnection, Word(args, 0));
    if (strVerb == "export-view")
        return CViewExport::Run(pConnection, Word(args, 0), Flag(args, "under"), Word(args, 1));
    if (strVerb == "import-view")
    {
        const bool bDry = args.flags.count("dry-run") > 0;
        const int nCode = CViewImport::Run(CQVDBConnect::GetCurDBConnect(),
                                           {Word(args, 0), Word(args, 1), Flag(args, "under"), bDry});
        if (nCode == ExitOk && !bDry)
            CAdminCommands(pConnection).OfferMaintenance(Word(args, 0));
        return nCode;
    }
    if (strVerb == "search")
    {
        if (!Flag(args, "view").IsEmpty())
            CAdminCommands(pConnection).RequireView(Flag(args, "view"));
        return CAdminSearch::Run(pConnection, Word(args, 0), Flag(args, "view"), args.flags.count("tsv") > 0,
                                 ServerDate());
    }
    if (strVerb == "bin")
        return RunBin(args);
    CAdminCommands commands(pConnection);
    if (strVerb == "add-user")
        commands.AddUser(Word(args, 0), Word(args, 1));
    else if (strVerb == "grant")
        commands.Grant(Word(args, 0), Word(args, 1));
    else if (strVerb == "revoke")
        commands.Revoke(Word(args, 0), Word(args, 1));
    else if (strVerb == "grant-view")
        commands.GrantView(Word(args, 0), Word(args, 1), Flag(args, "until"), ServerDate());
    else if (strVerb == "revoke-view")
        commands.RevokeView(Word(args, 0), Word(args, 1));
    else if (strVerb == "add-view")
        commands.AddView(Word(args, 0), Flag(args, "prompt"));
    else if (strVerb == "rename-view")
        commands.RenameView(Word(args, 0), Word(args, 1), Flag(args, "prompt"));
    else if (strVerb == "remove-view")
        commands.RemoveView(Word(args, 0), args.flags.count("with-items") > 0, args.flags.count("yes") > 0);
    else if (strVerb == "list")
        commands.List(ServerDate());
    return ExitOk;
}
// The server refused a write for want of a right (SQLSTATE 42501): one line saying who may do it.
CString RefusalText(const CArgs& args)
{
    const std::string strVerb = args.pVerb ? args.pVerb->pszName : "";
    const CString strView = args.words.empty() ? CString() : args.words[0];
    CString strWho;
    if (strVerb == "grant-view" || strVerb == "revoke-view" || strVerb == "import-view")
        strWho = CString("视图 ") + strView + " 的" + (strVerb == "import-view" ? "视图项" : "维护权限") +
                 "只能由 admin, 或有 视图管理 权限并且有该视图未过期的 维护 权限 (或 数据超级查看 权限) "
                 "的用户修改";
    else if (strVerb == "bin")
        strWho = "回收站的条目只能由能维护该视图的用户恢复, 未过期的条目只能由 admin 清除, 保留期只能由 "
                 "admin 设置";
    else if (strVerb == "rename-view" || strVerb == "check")
        strWho = "只有建立数据库的角色 (运行 init 的所有者) 能这样做";
    else
        strWho = "用户、权限、视图与零件只能由 admin 或建立数据库的角色 (运行 init 的所有者) 修改";
    return CString("数据库服务器拒绝了这次修改, 什么也没有保存: ") + strWho;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            const CVerb* pVerb = NamedVerb(argc, argv);
            Print(stdout, pVerb ? CString(VerbUsage(*pVerb).c_str()) : CString(kUsage));
            return ExitOk;
        }
        if (std::strcmp(argv[i], "--version") == 0)
        {
            std::printf("qvpdm-admin %s\n", QV_VERSION);
            return ExitOk;
        }
    }
    CArgs args;
    const CString strWrong = ParseArgs(argc, argv, args);
    if (!strWrong.IsEmpty())
        return UsageError(strWrong);
    if (args.flags.count("install"))
        setenv("QVPDM_INSTALL", args.flags["install"].c_str(), 1);
    for (const CString& strWarning : CInstallationWarnings::Collect())
        Print(stderr, CString("qvpdm-admin: 警告: ") + strWarning + "\n");
    try
    {
        return RunCommand(args);
    }
    catch (const CAdminError& e)
    {
        return Fail(e.strText);
    }
    catch (const _com_error& e)
    {
        return Fail(CQVDBConnect::IsRightRefusal(e) ? RefusalText(args) : e.Description());
    }
    catch (const std::exception& e)
    {
        return Fail(CString::FromUtf8(e.what()));
    }
}
