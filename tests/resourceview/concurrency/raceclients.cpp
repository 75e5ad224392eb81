#include "raceclients.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

// The needle is converted to UTF-8 because the boxes hold the client's UTF-8 output. A substring
// is enough, so a message may carry more text around it.
bool CClientResult::Shows(const char* pszGbk) const
{
    const std::string strUtf8 = CString(pszGbk).ToUtf8();
    for (const std::string& strBox : boxes)
        if (strBox.find(strUtf8) != std::string::npos)
            return true;
    return false;
}

CViewClient::CViewClient(const std::vector<CString>& args)
{
    signal(SIGPIPE, SIG_IGN); // a client that died must fail the test, not end it
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
    {
        // Marking the client as ended makes a later ReadLine return false at once instead of
        // polling a descriptor of -1.
        m_bEnded = true;
        m_result.strTrouble = "no pipe";
        return;
    }
    std::vector<std::string> texts = {QV_VIEWCLIENT};
    for (const CString& strArg : args)
        texts.push_back(strArg.ToUtf8());
    // The pointers are taken only after texts is complete, since a further push_back could move
    // the strings and leave argv dangling.
    std::vector<char*> argv;
    for (std::string& strText : texts)
        argv.push_back(strText.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child drops its copies of the parent's ends. If it kept the write end of its own input,
    // it would never see end of file there.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    if (posix_spawn(&m_pid, QV_VIEWCLIENT, &actions, nullptr, argv.data(), environ) != 0)
    {
        m_bEnded = true;
        m_result.strTrouble = "viewclient did not start";
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. With fromChild[1] still open here, read would not
    // report the end of a client that died.
    close(toChild[0]);
    close(fromChild[1]);
    m_nIn = toChild[1];
    m_nOut = fromChild[0];
}

CViewClient::~CViewClient()
{
    // The guard matters beyond a client that never started: kill with pid 0 would signal the whole
    // process group of the test. Finish and Kill set m_pid to 0 once the process is reaped.
    if (m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_nIn >= 0)
        close(m_nIn);
    if (m_nOut >= 0)
        close(m_nOut);
}

void CViewClient::Kill()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    // Reaping waits until the process is really gone, so what the caller counts next can no longer
    // be changed by it.
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
    m_bEnded = true;
}

bool CViewClient::ReadLine(std::string& strLine, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;)
    {
        // The buffer is searched before m_bEnded is checked, so complete lines that arrived before
        // the client ended are still delivered. Text after the last newline is not.
        const size_t nEnd = m_strBuffer.find('\n');
        if (nEnd != std::string::npos)
        {
            strLine = m_strBuffer.substr(0, nEnd);
            m_strBuffer.erase(0, nEnd + 1);
            return true;
        }
        if (m_bEnded)
            return false;
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0)
        {
            m_result.strTrouble = "timed out";
            return false;
        }
        pollfd fd = {m_nOut, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above decides
        // whether to stop.
        if (poll(&fd, 1, static_cast<int>(nLeft)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(m_nOut, buffer, sizeof buffer);
        if (n <= 0)
        {
            m_bEnded = true;
            // An earlier reason is kept, as it is nearer to the cause than the end of the output.
            if (m_result.strTrouble.empty())
                m_result.strTrouble = "ended without a result";
            continue;
        }
        m_strBuffer.append(buffer, static_cast<size_t>(n));
    }
}

// Lines before strWord are dropped, boxes and a result included, so they will not appear in what
// Finish returns. The timeout starts anew with each line and limits silence, not the whole wait.
bool CViewClient::WaitFor(const std::string& strWord, int nTimeoutMs)
{
    std::string strLine;
    while (ReadLine(strLine, nTimeoutMs))
        if (strLine == strWord)
            return true;
    return false;
}

void CViewClient::Go()
{
    const char szLine[] = "go\n";
    // Three bytes go out; the terminating null is left off.
    if (m_nIn >= 0 && write(m_nIn, szLine, sizeof szLine - 1) < 0)
        m_result.strTrouble = "cannot write to the client";
}

CClientResult CViewClient::Finish(int nTimeoutMs)
{
    std::string strLine;
    while (ReadLine(strLine, nTimeoutMs))
    {
        if (strLine == "listed" || strLine == "relisted")
            Go();
        else if (strLine.rfind("box ", 0) == 0)
            m_result.boxes.push_back(strLine.substr(4));
        else if (strLine.rfind("made ", 0) == 0)
            m_result.made.push_back(strLine.substr(5));
        else if (strLine.rfind("result ", 0) == 0)
        {
            m_result.bFinished = true;
            m_result.bSaved = strLine == "result saved";
            m_result.strTrouble.clear();
            break;
        }
    }
    if (m_pid > 0)
    {
        int nStatus = 0;
        if (!m_result.bFinished)
            kill(m_pid, SIGKILL);
        waitpid(m_pid, &nStatus, 0);
        m_pid = 0;
    }
    return m_result;
}

bool CRaceTree::Build(CTestInstallation& inst)
{
    inst.GrantBrowsing();
    inst.AddView(kView, "设计");
    strX = inst.AddItem(kView, kView, "X");
    strB0 = inst.AddItem(kView, "X\\", "B0");
    strC = inst.AddItem(kView, "X\\B0\\", "C");
    for (const CString& strUpCode : {strB0, strC})
    {
        inst.AddDocument(strUpCode);
        inst.Execute({"UPDATE EngineerViewDoc SET FileName = 'doc' WHERE ItemCode = ?", {strUpCode}});
        const fs::path folder = fs::path(inst.FileServerRoot()) / "Qv" / "Resource" / strUpCode.ToUtf8();
        fs::create_directories(folder);
        std::ofstream(folder / "doc") << "drawing";
    }
    return !strX.IsEmpty() && !strB0.IsEmpty() && !strC.IsEmpty();
}

std::string CLeftovers::Describe() const
{
    return "orphan rows " + std::to_string(nOrphanRows) + ", documents without item " +
           std::to_string(nLostDocuments) + ", folders without row " + std::to_string(nStrayFolders) +
           ", pending removals " + std::to_string(nPendingRemovals);
}

CLeftovers CountLeftovers(CTestInstallation& inst)
{
    CLeftovers left;
    // A row's parent is the row whose child prefix is the row's path (a top-level row has none).
    left.nOrphanRows = inst.QueryCount(
        {"SELECT count(*) FROM QvresAll_View c WHERE c.PathName <> c.ViewName AND NOT EXISTS "
         "(SELECT 1 FROM QvresAll_View p WHERE p.ViewName = c.ViewName AND "
         "(CASE WHEN p.PathName = p.ViewName THEN '' ELSE p.PathName END) || p.Code || ? = c.PathName)",
         {"\\"}});
    left.nLostDocuments = inst.QueryCount({"SELECT count(*) FROM EngineerViewDoc d WHERE NOT EXISTS "
                                           "(SELECT 1 FROM QvresAll_View v WHERE v.UpCode = d.ItemCode)"});
    left.nPendingRemovals = inst.QueryCount({"SELECT count(*) FROM QvPendingRemoval"});
    // A folder whose removal is recorded is not lost: the next deletion or the repair takes it.
    std::set<std::string> named;
    for (const char* pszText : {"SELECT UpCode FROM QvresAll_View", "SELECT UpCode FROM QvPendingRemoval"})
    {
        _RecordsetPtr pRecordset = ADORecordset::Create();
        pRecordset->Open(CSqlStatement(pszText), inst.Connection());
        for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
            named.insert(pRecordset->GetText(0).ToUtf8());
    }
    const fs::path items = fs::path(inst.FileServerRoot()) / "Qv" / "Resource";
    std::error_code ec;
    // With the error code, a missing Resource folder gives an empty iteration and no stray
    // folders, not an exception.
    for (const auto& entry : fs::directory_iterator(items, ec))
        if (!named.count(entry.path().filename().string()))
            ++left.nStrayFolders;
    return left;
}

long long WaitingSessions(CTestInstallation& inst)
{
    // Inside a transaction the server shows the sessions as they were at its first look.
    inst.QueryText(CSqlStatement("SELECT pg_stat_clear_snapshot()"));
    return inst.QueryCount({"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                            "AND wait_event_type = 'Lock'"});
}

long long SessionsWaitingForTables(CTestInstallation& inst)
{
    return inst.QueryCount({"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                            "AND wait_event_type = 'Lock' AND wait_event = 'relation'"});
}

bool WaitForWaitingSessions(CTestInstallation& inst, long long n, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (WaitingSessions(inst) < n)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string MakeLocalFile(CTestInstallation& inst, const std::string& strName)
{
    const std::string strPath = inst.Path(strName);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a client gets its path.
    std::ofstream(strPath) << "a document attached during the race\n";
    return strPath;
}

namespace
{
constexpr const char* kView = CRaceTree::kView;
constexpr const char* kParentGone = "上级视图项已不存在";
constexpr const char* kItemGone = "该视图项已不存在";
constexpr const char* kDocItemGone = "文档没有保存";
constexpr const char* kListChanged = "其他用户修改了该视图项";
constexpr const char* kNameExists = "该视图项已存在";
constexpr const char* kMoveClash = "目标下已有同名的视图项";

// Locks that let reads through (the object page reads documents at every selection) but hold a
// write: an insert of an item, or any write of documents (a rename's, a deletion's, an attachment's).
const char* const kHoldWrites = "LOCK TABLE QvresAll_View IN SHARE MODE";
const char* const kHoldDocuments = "LOCK TABLE EngineerViewDoc IN SHARE MODE";
// Holds a write at its change record, after its rows and before its commit: the first has written
// its row, and a second row of the same key waits for the first to end.
const char* const kHoldRecord = "LOCK TABLE QvViewChange IN SHARE MODE";

} // namespace

std::vector<CRaceCase> RaceCases()
{
    return {
        {"RenameThenNewBelow", {"rename", kView, kView, "X", "Y"}, {"new", kView, "X\\", "B0", "N"}, kHoldDocuments,
         false, kParentGone, {{"Y\\", "B0"}}, {{"X\\B0\\", "N"}, {"Y\\B0\\", "N"}}},
        {"NewBelowThenRename", {"new", kView, "X\\", "B0", "N"}, {"rename", kView, kView, "X", "Y"}, kHoldWrites, true,
         nullptr, {{"Y\\B0\\", "N"}, {"Y\\B0\\", "C"}}, {{"X\\B0\\", "N"}}},
        {"DeleteThenNewBelow", {"delete", kView, kView, "X"}, {"new", kView, "X\\", "B0", "N"}, kHoldDocuments, false,
         kParentGone, {}, {{kView, "X"}, {"X\\B0\\", "N"}}},
        // The delete dialog is open while the other client adds below: the first OK deletes nothing
        // and lists again, the second deletes the new row too.
        {"NewBelowWhileDeleteDialogIsOpen", {"new", kView, "X\\", "B0", "N"}, {"delete", kView, kView, "X"},
         kHoldWrites, true, kListChanged, {}, {{kView, "X"}, {"X\\B0\\", "N"}}},
        {"DeleteThenAttach", {"delete", kView, kView, "X"}, {"attach", kView, "X\\", "B0", "late.txt"},
         kHoldDocuments, false, kDocItemGone, {}, {{"X\\", "B0"}}},
        {"AttachThenDelete", {"attach", kView, "X\\", "B0", "late.txt"}, {"delete", kView, kView, "X"},
         kHoldDocuments, true, nullptr, {}, {{"X\\", "B0"}}},
        {"RenameParentThenChild", {"rename", kView, kView, "X", "Y"}, {"rename", kView, "X\\", "B0", "B9"},
         kHoldDocuments, false, kItemGone, {{"Y\\", "B0"}, {"Y\\B0\\", "C"}}, {{"Y\\", "B9"}}},
        {"RenameChildThenParent", {"rename", kView, "X\\", "B0", "B9"}, {"rename", kView, kView, "X", "Y"},
         kHoldDocuments, true, nullptr, {{"Y\\", "B9"}, {"Y\\B9\\", "C"}}, {{"X\\", "B9"}}},
        // A document's removal holds its item first, as the item's deletion and rename do: the
        // later one waits, then acts on what it finds.
        {"DeleteThenRemoveDocument", {"delete", kView, "X\\", "B0"}, {"remove", kView, "X\\", "B0"},
         kHoldDocuments, false, kItemGone, {{kView, "X"}}, {{"X\\", "B0"}, {"X\\B0\\", "C"}}, 0},
        {"RemoveDocumentThenDelete", {"remove", kView, "X\\", "B0"}, {"delete", kView, "X\\", "B0"},
         kHoldDocuments, true, nullptr, {{kView, "X"}}, {{"X\\", "B0"}, {"X\\B0\\", "C"}}, 0},
        {"RenameThenRemoveDocument", {"rename", kView, "X\\", "B0", "B9"}, {"remove", kView, "X\\", "B0"},
         kHoldDocuments, true, nullptr, {{"X\\", "B9"}, {"X\\B9\\", "C"}}, {{"X\\", "B0"}}, 0},
        {"RemoveDocumentThenRename", {"remove", kView, "X\\", "B0"}, {"rename", kView, "X\\", "B0", "B9"},
         kHoldDocuments, true, nullptr, {{"X\\", "B9"}, {"X\\B9\\", "C"}}, {{"X\\", "B0"}}, 0},
        // The same name at one place from two sides: the key refuses the second, who is told the
        // name is taken, as when it finds the name itself.
        {"MoveThenNewOfTheSameName", {"move", kView, "X\\B0\\", "C", kView, "X"}, {"new", kView, kView, "X", "C"},
         kHoldRecord, false, kNameExists, {{"X\\", "C"}}, {{"X\\B0\\", "C"}}},
        {"NewThenMoveOfTheSameName", {"new", kView, kView, "X", "C"}, {"move", kView, "X\\B0\\", "C", kView, "X"},
         kHoldRecord, false, kMoveClash, {{"X\\", "C"}, {"X\\B0\\", "C"}}, {}},
    };
}


// Takes args by value, so the case keeps its bare file name. For an attachment, args[4]
// ("late.txt") becomes the path of a file just made in this installation; other commands pass
// unchanged. args must not be empty.
std::vector<CString> ClientArgs(CTestInstallation& inst, std::vector<CString> args)
{
    if (args[0] == "attach")
        args[4] = CString::FromUtf8(MakeLocalFile(inst, args[4].ToStdString()));
    return args;
}
