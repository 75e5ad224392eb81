// qvpdm-admin: prepares an installation and manages its users, rights and test data.
#include "admin/admincommands.h"
#include "admin/admininput.h"
#include "admin/demoseeder.h"
#include "admin/installationcheck.h"
#include "admin/installationsetup.h"
#include "admin/pdmschema.h"
#include "admin/viewexport.h"
#include "admin/viewgenerator.h"
#include "admin/viewimport.h"
#include "dbconnect/qvdbconnect.h"
#include "platform/ftpconnection.h"
#include "platform/install.h"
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
    "usage: qvpdm-admin [--install DIR] COMMAND ...\n"
    "  init [--postgres [--host H] [--port P] [--database D] [--user U]]\n"
    "                                  settings, database schema, file server folder, object page\n"
    "                                  (PostgreSQL defaults: 127.0.0.1, 5432, qvpdm, your login)\n"
    "  seed-demo                       demo views, items, parts, documents and their files;\n"
    "                                  rights for you\n"
    "  reset-demo --yes                deletes every table and file-server folder, then init and\n"
    "                                  seed-demo: a fresh demo installation\n"
    "  add-user LOGIN [NAME]           register a user\n"
    "  grant LOGIN RIGHT               give a right (视图管理, 数据超级查看)\n"
    "  revoke LOGIN RIGHT              take it back\n"
    "  grant-view VIEW LOGIN [--until YYYYMMDD]\n"
    "                                  maintenance right on a view (again: a new end date)\n"
    "  revoke-view VIEW LOGIN          take the maintenance right on a view back\n"
    "  list                            users and their rights, views, view rights\n"
    "  gen-view NAME [--rows N] [--shape deep|wide] [--children K]\n"
    "                                  a large view for benchmarks\n"
    "  export-view VIEW [--under PATH] FILE\n"
    "                                  the view's items (or the sub-tree at PATH) to .csv or .xlsx\n"
    "  import-view VIEW FILE [--under PATH] [--dry-run]\n"
    "                                  items from such a file, checked first, in one transaction\n"
    "  check [--repair]                rows without a parent row, documents without an item or a\n"
    "                                  file, item folders without a row, folders deletions left;\n"
    "                                  --repair removes those folders and the document rows that\n"
    "                                  name nothing (item rows are never touched)\n"
    "Exit codes: 0 done, 1 refused or failed, 2 wrong command line; check: 1 when it found\n"
    "something (after --repair: when something is left).\n";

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
        {"list", {}, {}, {}},
        {"gen-view", {"NAME"}, {}, {"rows", "shape", "children"}},
        {"check", {}, {}, {"repair"}},
        {"export-view", {"VIEW", "FILE"}, {}, {"under"}},
        {"import-view", {"VIEW", "FILE"}, {}, {"under", "dry-run"}},
    };
    return kVerbs;
}

bool IsSwitch(const std::string& strName)
{
    return strName == "postgres" || strName == "yes" || strName == "repair" || strName == "dry-run";
}

struct CArgs
{
    const CVerb* pVerb = nullptr;
    std::vector<CString> words;               // positional after the verb, GBK
    std::map<std::string, std::string> flags; // option name without "--" -> value (UTF-8)
};

// The texts here are GBK; the terminal reads UTF-8.
void Print(FILE* pFile, const CString& strText)
{
    std::fputs(strText.ToUtf8().c_str(), pFile);
}

// One line per problem: a driver's message of several lines is joined.
int Fail(const CString& text, int nCode = ExitFailed)
{
    std::string strLine = text.ToUtf8();
    for (char& c : strLine)
        if (c == '\n' || c == '\t' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "qvpdm-admin: %s\n", strLine.c_str());
    return nCode;
}

int UsageError(const CString& text)
{
    return Fail(text + " (qvpdm-admin --help lists the commands)", ExitUsage);
}

// Shows bytes that are not text as \xNN, so the message can name them.
CString Escaped(const std::string& bytes)
{
    std::string out;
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

const CVerb* FindVerb(const std::string& strName)
{
    for (const CVerb& verb : Verbs())
        if (strName == verb.pszName)
            return &verb;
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
            return CString("argument is not valid UTF-8 text: ") + Escaped(word);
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
        if (IsSwitch(strName))
        {
            if (bInline)
                return CString("--") + strName.c_str() + " takes no value";
            args.flags[strName] = "1";
            continue;
        }
        if (!bInline)
        {
            if (i + 1 >= argc)
                return CString("--") + strName.c_str() + " needs a value";
            strValue = argv[++i];
            if (!CAdminInput::IsValidUtf8(strValue))
                return CString("argument is not valid UTF-8 text: ") + Escaped(strValue);
        }
        args.flags[strName] = strValue;
    }
    if (positional.empty())
        return "no command given";
    args.pVerb = FindVerb(positional[0]);
    if (!args.pVerb)
        return CString("unknown command ") + positional[0].c_str();
    const CVerb& verb = *args.pVerb;
    for (const auto& flag : args.flags)
        if (flag.first != "install" && !verb.options.count(flag.first))
            return CString(verb.pszName) + ": unknown option --" + flag.first.c_str();
    const size_t nGiven = positional.size() - 1;
    if (nGiven < verb.required.size())
        return CString(verb.pszName) + ": missing argument " + verb.required[nGiven];
    if (nGiven > verb.required.size() + verb.optional.size())
        return CString(verb.pszName) + ": unexpected argument " +
               CString::FromUtf8(positional[verb.required.size() + verb.optional.size() + 1]);
    for (size_t i = 1; i < positional.size(); ++i)
        args.words.push_back(CString::FromUtf8(positional[i]));
    if (verb.options.count("postgres") == 0)
        return {};
    for (const char* pszName : {"host", "port", "database", "user"})
        if (args.flags.count(pszName) && !args.flags.count("postgres"))
            return CString("init: --") + pszName + " belongs to --postgres";
    return {};
}

CString Flag(const CArgs& args, const char* pszName, const char* pszDefault = "")
{
    const auto it = args.flags.find(pszName);
    return CString::FromUtf8(it == args.flags.end() ? pszDefault : it->second);
}

CString Word(const CArgs& args, size_t nIndex)
{
    return nIndex < args.words.size() ? args.words[nIndex] : CString();
}

// A whole number in [nMin, nMax], else a refusal that names the option.
long NumberFlag(const CArgs& args, const char* pszName, const char* pszDefault, long nMin, long nMax)
{
    const CString strValue = Flag(args, pszName, pszDefault);
    char* pEnd = nullptr;
    errno = 0;
    const long nValue = std::strtol(strValue, &pEnd, 10);
    if (strValue.IsEmpty() || *pEnd != '\0' || errno != 0 || nValue < nMin || nValue > nMax)
        throw CAdminError{CString("--") + pszName + " " + strValue +
                          CString::Formatted(" is not a whole number from %ld to %ld", nMin, nMax)};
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
        const char* pszLogin = std::getenv("USER");
        choice.info.strUser = Flag(args, "user", pszLogin ? pszLogin : "");
        if (CAdminInput::IsBlank(choice.info.strHost) || CAdminInput::IsBlank(choice.info.strDatabase))
            throw CAdminError{"init: --host and --database must not be empty"};
    }
    CString strError;
    if (!CInstallationSetup::Init(choice, &strError) || !CInstallationSetup::InstallObjectPage(&strError))
        return Fail(strError);
    std::printf("Installation ready: %s\n", QvInstallRoot().ToUtf8().c_str());
    return ExitOk;
}

CString ServerDate()
{
    CQVDBConnect* pConnect = CQVDBConnect::GetCurDBConnect();
    const CString strDate = pConnect ? pConnect->FetchServerDate(0) : CString();
    if (strDate.IsEmpty())
        throw CAdminError{CString("cannot read the server date: ") +
                          (pConnect ? pConnect->GetLastError() : "")};
    return strDate;
}

int RunSeed(const _ConnectionPtr& pConnection)
{
    const CString strLogin = AuthenticatedLogName();
    if (strLogin.IsEmpty())
        return Fail("cannot tell who runs this command");
    const int nItems = CDemoSeeder::Seed(pConnection, strLogin, ServerDate());
    std::printf("Demo data: %d view items; user %s may maintain the views\n", nItems,
                strLogin.ToUtf8().c_str());
    return ExitOk;
}

// Drops the tables and the file-server folders, then makes the installation as init and
// seed-demo would.
int RunResetDemo(const CArgs& args)
{
    if (!args.flags.count("yes"))
        return Fail("reset-demo deletes every PDM table of the installation's database and every folder "
                    "below fileserver/Qv/Resource; add --yes to do it");
    CString strError;
    _ConnectionPtr pConnection = CInstallationSetup::OpenDatabase(&strError);
    if (!pConnection && !CQVDBConnect::GetCurDBConnect())
        return Fail(strError); // not even a database to reset: init makes one
    pConnection = CQVDBConnect::GetCurDBConnect()->GetPtrPDM();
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
        throw CAdminError{"gen-view: NAME must not be empty"};
    options.nRows = NumberFlag(args, "rows", "1000", 1, 100000000);
    const CString strShape = Flag(args, "shape", "wide");
    if (strShape != "deep" && strShape != "wide")
        throw CAdminError{"--shape must be deep or wide"};
    options.shape = strShape == "deep" ? CViewGenerator::Deep : CViewGenerator::Wide;
    options.nChildren = static_cast<int>(NumberFlag(args, "children", "0", 0, 1000000));
    options.strDate = ServerDate();
    const long nRows = CViewGenerator::Generate(pConnection, options);
    std::printf("View %s: %ld rows\n", options.strViewName.ToUtf8().c_str(), nRows);
    return ExitOk;
}

int RunCheck(const _ConnectionPtr& pConnection, const CArgs& args)
{
    CQVSaveFileToFTP fileServer;
    CFtpConnection* pFtp = fileServer.InitQVPDMFTP() ? fileServer.GetCurrentFtp() : nullptr;
    if (!pFtp)
        Fail(CString("file server not reached, files and folders are not checked: ") + fileServer.GetLastError());
    CInstallationCheck check(pConnection, pFtp, fileServer.GetFtpRoot());
    check.Run();
    check.Print();
    const bool bComplete = pFtp && check.FileServerChecked();
    if (pFtp && !bComplete)
        Fail(CString("the item folders could not be listed: ") + pFtp->GetLastErrorText());
    if (!args.flags.count("repair"))
        return check.Findings().empty() && bComplete ? ExitOk : ExitFailed;
    if (!pFtp)
        return Fail("--repair needs the file server");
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
    CInstallationCheck after(pConnection, pFtp, fileServer.GetFtpRoot(), stdout, nullptr);
    after.Run();
    std::printf("after repair:\n");
    after.Print();
    return after.Findings().empty() ? ExitOk : ExitFailed;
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
        return RunCheck(pConnection, args);
    if (strVerb == "export-view")
        return CViewExport::Run(pConnection, Word(args, 0), Flag(args, "under"), Word(args, 1));
    if (strVerb == "import-view")
        return CViewImport::Run(CQVDBConnect::GetCurDBConnect(),
                                {Word(args, 0), Word(args, 1), Flag(args, "under"), args.flags.count("dry-run") > 0});
    CAdminCommands commands(pConnection);
    if (strVerb == "add-user")
        commands.AddUser(Word(args, 0), Word(args, 1));
    else if (strVerb == "grant")
        commands.Grant(Word(args, 0), Word(args, 1));
    else if (strVerb == "revoke")
        commands.Revoke(Word(args, 0), Word(args, 1));
    else if (strVerb == "grant-view")
        commands.GrantView(Word(args, 0), Word(args, 1), Flag(args, "until"));
    else if (strVerb == "revoke-view")
        commands.RevokeView(Word(args, 0), Word(args, 1));
    else if (strVerb == "list")
        commands.List(ServerDate());
    return ExitOk;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            Print(stdout, kUsage);
            return ExitOk;
        }
    CArgs args;
    const CString strWrong = ParseArgs(argc, argv, args);
    if (!strWrong.IsEmpty())
        return UsageError(strWrong);
    if (args.flags.count("install"))
        setenv("QVPDM_INSTALL", args.flags["install"].c_str(), 1);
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
        return Fail(e.Description());
    }
    catch (const std::exception& e)
    {
        return Fail(CString::FromUtf8(e.what()));
    }
}
