// qvpdm-admin: prepares an installation and manages its users, rights and test data.
#include "admin/demoseeder.h"
#include "admin/installationsetup.h"
#include "admin/viewgenerator.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/install.h"
#include "user/user.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const char* const kUsage =
    "usage: qvpdm-admin [--install DIR] COMMAND ...\n"
    "  init [--postgres --host H --port P --database D --user U]\n"
    "                                  settings, database schema and file server folder\n"
    "  seed-demo                       demo views, items, parts, documents; rights for you\n"
    "  add-user LOGIN [NAME]           register a user\n"
    "  grant LOGIN RIGHT               give a right (e.g. 视图管理, 数据超级查看)\n"
    "  revoke LOGIN RIGHT              take it back\n"
    "  grant-view VIEW LOGIN [--until YYYYMMDD]\n"
    "                                  maintenance right on a view\n"
    "  gen-view NAME --rows N --shape deep|wide [--children K]\n"
    "                                  a large view for benchmarks\n";

// The texts here are GBK; the terminal reads UTF-8.
void PrintUsage(FILE* pFile) { std::fputs(CString(kUsage).ToUtf8().c_str(), pFile); }

struct CArgs
{
    std::vector<CString> words;               // positional, GBK
    std::map<std::string, std::string> flags; // --name value (UTF-8)
    bool bPostgres = false;
};

int Fail(const CString& text)
{
    std::fprintf(stderr, "qvpdm-admin: %s\n", text.ToUtf8().c_str());
    return 1;
}

bool ParseArgs(int argc, char** argv, CArgs& args)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word == "--postgres")
        {
            args.bPostgres = true;
            continue;
        }
        if (word.rfind("--", 0) != 0)
        {
            args.words.push_back(CString::FromUtf8(word));
            continue;
        }
        if (i + 1 >= argc)
            return false;
        args.flags[word.substr(2)] = argv[++i];
    }
    return !args.words.empty();
}

CString Flag(const CArgs& args, const char* pszName, const char* pszDefault = "")
{
    const auto it = args.flags.find(pszName);
    return CString::FromUtf8(it == args.flags.end() ? pszDefault : it->second);
}

int RunInit(const CArgs& args)
{
    CInstallationSetup::CDbChoice choice;
    if (args.bPostgres)
    {
        choice.bKeepExisting = false;
        choice.info.driver = CAdoDriver::Postgres;
        choice.info.strHost = Flag(args, "host", "127.0.0.1");
        choice.info.nPort = std::atoi(Flag(args, "port", "5432"));
        choice.info.strDatabase = Flag(args, "database", "qvpdm");
        choice.info.strUser = Flag(args, "user");
    }
    CString strError;
    if (!CInstallationSetup::Init(choice, &strError))
        return Fail(strError);
    std::printf("Installation ready: %s\n", QvInstallRoot().ToUtf8().c_str());
    return 0;
}

_ConnectionPtr Open(CString* pError)
{
    return CInstallationSetup::OpenDatabase(pError);
}

CString ServerDate()
{
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    const CString strDate = pConnect ? pConnect->FetchServerDate(0) : CString();
    if (strDate.IsEmpty())
        throw _com_error("Cannot read the server date");
    return strDate;
}

int RunSeed(const _ConnectionPtr& pConnection)
{
    const CString strLogin = AuthenticatedLogName();
    if (strLogin.IsEmpty())
        return Fail("Cannot tell who runs this command");
    const int nItems = CDemoSeeder::Seed(pConnection, strLogin, ServerDate());
    std::printf("Demo data: %d view items; user %s may maintain the views\n", nItems,
                strLogin.ToUtf8().c_str());
    return 0;
}

int RunStatement(const _ConnectionPtr& pConnection, const CSqlStatement& statement, const char* pszDone)
{
    const long nRows = pConnection->Execute(statement);
    std::printf("%s (%ld row%s)\n", pszDone, nRows, nRows == 1 ? "" : "s");
    return 0;
}

int RunGenView(const _ConnectionPtr& pConnection, const CArgs& args)
{
    CViewGenerator::COptions options;
    options.strViewName = args.words[1];
    options.nRows = std::atol(Flag(args, "rows", "1000"));
    const CString strShape = Flag(args, "shape", "wide");
    if (strShape != "deep" && strShape != "wide")
        return Fail("--shape must be deep or wide");
    options.shape = strShape == "deep" ? CViewGenerator::Deep : CViewGenerator::Wide;
    options.nChildren = std::atoi(Flag(args, "children", "0"));
    options.strDate = ServerDate();
    const long nRows = CViewGenerator::Generate(pConnection, options);
    std::printf("View %s: %ld rows\n", options.strViewName.ToUtf8().c_str(), nRows);
    return 0;
}

int RunCommand(const CArgs& args)
{
    const CString& strVerb = args.words[0];
    const size_t nWords = args.words.size();
    if (strVerb == "init")
        return RunInit(args);
    const char* const kVerbs[] = {"seed-demo", "add-user", "grant", "revoke", "grant-view", "gen-view"};
    if (std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* p) { return strVerb == p; }))
    {
        PrintUsage(stderr);
        return 2;
    }
    CString strError;
    _ConnectionPtr pConnection = Open(&strError);
    if (!pConnection)
        return Fail(strError);
    if (strVerb == "seed-demo")
        return RunSeed(pConnection);
    if (strVerb == "add-user" && nWords >= 2)
        return RunStatement(pConnection,
                            {"INSERT INTO QvUser (LogName, UserName) VALUES (?, ?)",
                             {args.words[1], nWords >= 3 ? args.words[2] : args.words[1]}},
                            "User added");
    if (strVerb == "grant" && nWords == 3)
        return RunStatement(
            pConnection,
            {"INSERT INTO QvUserRight (LogName, RightName) VALUES (?, ?)", {args.words[1], args.words[2]}},
            "Right granted");
    if (strVerb == "revoke" && nWords == 3)
        return RunStatement(
            pConnection,
            {"DELETE FROM QvUserRight WHERE LogName = ? AND RightName = ?", {args.words[1], args.words[2]}},
            "Right revoked");
    if (strVerb == "grant-view" && nWords == 3)
        return RunStatement(
            pConnection,
            {"INSERT INTO ViewRightManage (ViewName, UserName, RightType, EndDate) VALUES (?, ?, ?, ?)",
             {args.words[1], args.words[2], "维护", Flag(args, "until")}},
            "View right granted");
    if (strVerb == "gen-view" && nWords == 2)
        return RunGenView(pConnection, args);
    PrintUsage(stderr);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            PrintUsage(stdout);
            return 0;
        }
    CArgs args;
    if (!ParseArgs(argc, argv, args))
    {
        PrintUsage(stderr);
        return 2;
    }
    if (args.flags.count("install"))
        setenv("QVPDM_INSTALL", args.flags["install"].c_str(), 1);
    try
    {
        return RunCommand(args);
    }
    catch (const _com_error& e)
    {
        return Fail(e.Description());
    }
    catch (const std::exception& e)
    {
        return Fail(CString::FromUtf8(e.what()));
    }
}
