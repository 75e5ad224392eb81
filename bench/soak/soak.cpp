// Many users at work on one installation for a while: each client a viewclient session (the real
// module in a process of its own) that makes new items, renames, moves and deletes them and attaches
// and removes documents at random. Clients are killed at random and started again; on PostgreSQL
// (with the FTP server on loopback) the database server is restarted once and the FTP server is
// stopped for a while. Prints per kind of change how often it was saved, refused with a message to
// its user, and failed otherwise (each message), what the clients wrote on their standard error,
// and what `qvpdm-admin check` finds afterwards. Beside the clients a few views stay open and only
// watch; at the end every open view (the watchers' and the clients') compares its tree with that of
// a view opened afresh. The goal: no error that is not a refusal outside the outages, nothing found
// by the check, and no view that differs.
//
//   bench_soak [--clients 16] [--seconds 60] [--db sqlite|postgres] [--seed N] [--watchers 2]
//              [--no-kill] [--no-restart] [--no-ftp-stop] [--keep]
#include "raceclients.h"

#include "testsupport/postgresserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* kView = "设计视图";
constexpr int kOperationTimeoutS = 120;
constexpr int kStartTimeoutS = 90;
// After a server came back, clients may need one failed attempt to notice.
constexpr int kOutageGraceS = 3;

// The kinds of change and how often a user makes each.
struct CKind
{
    const char* pszName;
    int nWeight;
};
constexpr CKind kKinds[] = {{"new", 30},   {"rename", 15}, {"move", 15},
                            {"delete", 8}, {"attach", 22}, {"detach", 10}};

// The messages that tell a user that another one was first or that the name is taken (parts of them).
constexpr const char* kRefusals[] = {
    "上级视图项已不存在",                   // new: the parent was renamed or deleted
    "该视图项已不存在",                     // a change, or a document, of an item renamed or deleted
    "该视图项或目标视图项已不存在",         // move
    "目标下已有同名的视图项",               // move: name clash
    "该视图项已存在, 请重新输入视图项名称", // new, rename: name clash
    "其他用户修改了该视图项或其下的视图项", // delete: the list changed, read again
    "不能把视图项移动到它自己",             // move into its own branch, seen in a stale tree
    "视图项不存在或没有编号",               // the document window of an item deleted or renamed meanwhile
};

bool IsRefusal(const std::string& strBox)
{
    // Narrow literals are GBK here; the clients print UTF-8.
    static const std::vector<std::string> s_refusals = []
    {
        std::vector<std::string> texts;
        for (const char* psz : kRefusals)
            texts.push_back(CString(psz).ToUtf8());
        return texts;
    }();
    for (const std::string& strRefusal : s_refusals)
        if (strBox.find(strRefusal) != std::string::npos)
            return true;
    return false;
}

// Numbers vary; the message does not.
std::string WithoutNumbers(const std::string& strText)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        if (isdigit(static_cast<unsigned char>(strText[i])))
        {
            while (i + 1 < strText.size() && isdigit(static_cast<unsigned char>(strText[i + 1])))
                ++i;
            strOut += '#';
        }
        else
            strOut += strText[i];
    }
    return strOut;
}

// The message as it groups: numbers made alike, each item a report names ("N3（编号: 17）") made
// "<item>", and a line that repeats for several items kept once; at most 300 bytes.
std::string Normalized(const std::string& strText)
{
    std::string strOut = WithoutNumbers(strText);
    static const std::string strMark = CString("（编号: ").ToUtf8(); // narrow literals are GBK here
    static const std::string strClose = CString("）").ToUtf8();
    for (size_t nAt; (nAt = strOut.find(strMark)) != std::string::npos;)
    {
        const size_t nStart = strOut.rfind(' ', nAt) == std::string::npos ? 0 : strOut.rfind(' ', nAt) + 1;
        const size_t nEnd = strOut.find(strClose, nAt);
        if (nEnd == std::string::npos)
            break;
        strOut.replace(nStart, nEnd + strClose.size() - nStart, "<item>");
    }
    // The report's lines came as runs of spaces.
    std::vector<std::string> lines;
    for (size_t nPos = 0; nPos <= strOut.size();)
    {
        size_t nGap = strOut.find("  ", nPos);
        if (nGap == std::string::npos)
            nGap = strOut.size();
        const std::string strLine = strOut.substr(nPos, nGap - nPos);
        if (!strLine.empty() && std::find(lines.begin(), lines.end(), strLine) == lines.end())
            lines.push_back(strLine);
        nPos = strOut.find_first_not_of(' ', nGap);
        if (nPos == std::string::npos)
            break;
    }
    strOut.clear();
    for (const std::string& strLine : lines)
        strOut += (strOut.empty() ? "" : " / ") + strLine;
    size_t nCut = std::min<size_t>(strOut.size(), 300);
    while (nCut < strOut.size() && (static_cast<unsigned char>(strOut[nCut]) & 0xC0) == 0x80)
        --nCut;
    return nCut < strOut.size() ? strOut.substr(0, nCut) + "..." : strOut;
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One period a server was away, from its stop to its return.
struct COutage
{
    std::string strWhat;
    Clock::time_point from, to;
    bool bOver = false;
};

class COutages
{
public:
    void Begin(const std::string& strWhat)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outages.push_back({strWhat, Clock::now(), Clock::now(), false});
    }
    void End(const std::string& strWhat)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (COutage& o : m_outages)
            if (o.strWhat == strWhat && !o.bOver)
            {
                o.to = Clock::now();
                o.bOver = true;
            }
    }
    // Whether [from, to] met an outage (or the grace after it).
    bool Met(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const COutage& o : m_outages)
            if (from <= (o.bOver ? o.to + std::chrono::seconds(kOutageGraceS) : Clock::now()) && to >= o.from)
                return true;
        return false;
    }
    std::vector<COutage> All()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outages;
    }

private:
    std::mutex m_mutex;
    std::vector<COutage> m_outages;
};

// An FTP server on a port that stays the same when it is started again, serving one folder.
class CSoakFtpServer
{
public:
    ~CSoakFtpServer() { Stop(); }
    // The first start takes a port below the range the system gives outgoing connections, so that
    // none of the clients' connections holds it while the server is away.
    bool Start(const std::string& strRoot, const std::string& strLog)
    {
        if (m_nPort == 0)
        {
            std::mt19937 random(std::random_device{}());
            for (int i = 0; i < 20; ++i)
            {
                m_nPort = std::uniform_int_distribution<int>(20000, 30000)(random);
                if (StartOn(strRoot, strLog))
                    return true;
            }
            m_nPort = 0;
            return false;
        }
        return StartOn(strRoot, strLog);
    }
    // As a crash or a pulled cable ends it: the sessions see their connections reset.
    void Stop()
    {
        if (m_nPid > 0)
        {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
        m_nPid = 0;
    }
    int Port() const { return m_nPort; }

private:
    // A connection to the port is taken: the server is up, not just started.
    bool Listens() const
    {
        const int nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_nPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bConnected =
            nSocket >= 0 && connect(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (nSocket >= 0)
            close(nSocket);
        return bConnected;
    }
    bool StartOn(const std::string& strRoot, const std::string& strLog)
    {
        static const char* const kScript = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_anonymous(sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPHandler.timeout = 60
server = FTPServer(("127.0.0.1", int(sys.argv[2])), FTPHandler)
server.serve_forever(timeout=0.5)
)";
        const std::string strPort = std::to_string(m_nPort);
        const pid_t nParent = getpid();
        m_nPid = fork();
        if (m_nPid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != nParent)
                _exit(1);
            const int nLog = open(strLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (nLog >= 0)
            {
                dup2(nLog, STDOUT_FILENO);
                dup2(nLog, STDERR_FILENO);
            }
            execl("/usr/bin/python3", "python3", "-c", kScript, strRoot.c_str(), strPort.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_nPid < 0)
        {
            m_nPid = 0;
            return false;
        }
        // Up when it takes a connection and is still our child (not another program on the port).
        for (int i = 0; i < 200; ++i)
        {
            if (waitpid(m_nPid, nullptr, WNOHANG) == m_nPid)
            {
                m_nPid = 0;
                return false;
            }
            if (Listens())
                return waitpid(m_nPid, nullptr, WNOHANG) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        return false;
    }

    pid_t m_nPid = 0;
    int m_nPort = 0;
};

// What came of each kind of change.
struct CTally
{
    int nSaved = 0, nRefused = 0, nNone = 0, nMissed = 0, nKilled = 0, nErrors = 0, nOutageErrors = 0;
    std::map<std::string, int> refusals, errors, outageErrors;
    int Done() const { return nSaved + nRefused + nNone + nMissed + nErrors + nOutageErrors; }
};

class CSession
{
public:
    enum EState
    {
        STARTING,
        IDLE,
        BUSY,
        DEAD
    };

    CSession(int nSlot, const std::string& strLogDir) : m_nSlot(nSlot), m_strLogDir(strLogDir) {}
    ~CSession() { Kill(); }

    bool Start(unsigned nSeed)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return false;
        const std::string strSeed = std::to_string(nSeed);
        std::vector<std::string> texts = {QV_VIEWCLIENT, "session", CString(kView).ToUtf8(), strSeed};
        std::vector<char*> argv;
        for (std::string& strText : texts)
            argv.push_back(strText.data());
        argv.push_back(nullptr);
        const std::string strErr = m_strLogDir + "/client" + std::to_string(m_nSlot) + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const bool bSpawned =
            posix_spawn(&m_nPid, QV_VIEWCLIENT, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_nIn = toChild[1];
        m_nOut = fromChild[0];
        fcntl(m_nOut, F_SETFL, O_NONBLOCK);
        m_strBuffer.clear();
        if (!m_transcript.is_open())
            m_transcript.open(m_strLogDir + "/client" + std::to_string(m_nSlot) + ".out", std::ios::app);
        m_transcript << "> start " << strSeed << std::endl;
        m_state = bSpawned ? STARTING : DEAD;
        m_since = Clock::now();
        if (!bSpawned)
            m_nPid = 0;
        return bSpawned;
    }

    void Kill()
    {
        if (m_nPid > 0)
        {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
        m_nPid = 0;
        CloseFds();
        m_state = DEAD;
    }

    // Ends the session as the user closes the window; kill after a while.
    void Close()
    {
        if (m_nIn >= 0)
            close(m_nIn);
        m_nIn = -1;
        for (int i = 0; i < 200 && m_nPid > 0; ++i)
        {
            if (waitpid(m_nPid, nullptr, WNOHANG) == m_nPid)
                m_nPid = 0;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Kill();
    }

    void Send(const std::string& strKind)
    {
        const std::string strLine = strKind + "\n";
        if (m_nIn < 0 || write(m_nIn, strLine.data(), strLine.size()) != static_cast<ssize_t>(strLine.size()))
            return;
        m_transcript << "> " << strKind << std::endl;
        m_strKind = strKind;
        m_boxes.clear();
        m_state = BUSY;
        m_since = Clock::now();
    }

    // Reads what is there; each whole line to onLine; false when the client has ended.
    template <typename F> bool Read(F onLine)
    {
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = read(m_nOut, buffer, sizeof buffer);
            if (n > 0)
            {
                m_strBuffer.append(buffer, static_cast<size_t>(n));
                continue;
            }
            size_t nEnd;
            while ((nEnd = m_strBuffer.find('\n')) != std::string::npos)
            {
                const std::string strLine = m_strBuffer.substr(0, nEnd);
                m_strBuffer.erase(0, nEnd + 1);
                m_transcript << strLine << "\n";
                onLine(strLine);
            }
            return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR));
        }
    }

    // How the ended process went, once.
    std::string EndStatus()
    {
        int nStatus = 0;
        std::string strHow = "ended";
        if (m_nPid > 0 && waitpid(m_nPid, &nStatus, 0) == m_nPid)
            strHow = WIFSIGNALED(nStatus) ? "died of signal " + std::to_string(WTERMSIG(nStatus))
                                          : "exited with " + std::to_string(WEXITSTATUS(nStatus));
        m_nPid = 0;
        CloseFds();
        m_state = DEAD;
        return strHow;
    }

    int m_nSlot;
    EState m_state = DEAD;
    Clock::time_point m_since;
    Clock::time_point m_nextAt;
    std::string m_strKind;
    std::vector<std::string> m_boxes;
    int Out() const { return m_nOut; }

private:
    void CloseFds()
    {
        if (m_nIn >= 0)
            close(m_nIn);
        if (m_nOut >= 0)
            close(m_nOut);
        m_nIn = m_nOut = -1;
    }

    std::string m_strLogDir;
    pid_t m_nPid = 0;
    int m_nIn = -1;
    int m_nOut = -1;
    std::string m_strBuffer;
    std::ofstream m_transcript; // what went to and came from the client, for --keep
};

struct COptions
{
    int nClients = 16;
    int nWatchers = 2;
    int nSeconds = 60;
    bool bPostgres = false;
    unsigned nSeed = 0;
    bool bSeedGiven = false;
    bool bKill = true;
    bool bRestart = true;
    bool bFtpStop = true;
    bool bKeep = false;
};

const char* const kUsage =
    "usage: bench_soak [--clients 16] [--seconds 60] [--db sqlite|postgres] [--seed N] [--watchers 2] "
    "[--no-kill] [--no-restart] [--no-ftp-stop] [--keep]\n"
    "  --watchers     views left open beside the clients, that only watch\n"
    "  --no-restart   PostgreSQL: the database server is not restarted\n"
    "  --no-ftp-stop  PostgreSQL: the FTP server is not stopped\n"
    "  --keep         keep the folder with the clients' standard error and transcripts, and the "
    "installation\n";

// 0: go on; otherwise the exit code.
int ParseOptions(int argc, char** argv, COptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string strOption = argv[i];
        const bool bValue = i + 1 < argc;
        if (strOption == "--clients" && bValue)
            options.nClients = std::max(1, std::atoi(argv[++i]));
        else if (strOption == "--watchers" && bValue)
            options.nWatchers = std::max(0, std::atoi(argv[++i]));
        else if (strOption == "--seconds" && bValue)
            options.nSeconds = std::max(1, std::atoi(argv[++i]));
        else if (strOption == "--db" && bValue &&
                 (!std::strcmp(argv[i + 1], "sqlite") || !std::strcmp(argv[i + 1], "postgres")))
            options.bPostgres = !std::strcmp(argv[++i], "postgres");
        else if (strOption == "--seed" && bValue)
        {
            options.nSeed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            options.bSeedGiven = true;
        }
        else if (strOption == "--no-kill")
            options.bKill = false;
        else if (strOption == "--no-restart")
            options.bRestart = false;
        else if (strOption == "--no-ftp-stop")
            options.bFtpStop = false;
        else if (strOption == "--keep")
            options.bKeep = true;
        else
        {
            std::fputs(kUsage, strOption == "--help" ? stdout : stderr);
            return strOption == "--help" ? 0 : 2;
        }
    }
    return -1;
}

// The tree the users start from: 8 top-level items, 4 below each, 2 below those.
void BuildTree(CTestInstallation& inst)
{
    inst.GrantBrowsing();
    inst.AddView(kView, "设计");
    for (int t = 0; t < 8; ++t)
    {
        const CString strTop = CString::Formatted("T%d", t);
        inst.AddItem(kView, kView, strTop);
        for (int c = 0; c < 4; ++c)
        {
            const CString strChild = CString::Formatted("C%d", c);
            inst.AddItem(kView, strTop + "\\", strChild);
            for (int g = 0; g < 2; ++g)
                inst.AddItem(kView, strTop + "\\" + strChild + "\\", CString::Formatted("G%d", g));
        }
    }
}

void PrintMessages(const char* pszTitle, const std::map<std::string, CTally>& tallies,
                   std::map<std::string, int> CTally::*pMessages)
{
    std::printf("%s\n", pszTitle);
    bool bAny = false;
    for (const CKind& kind : kKinds)
    {
        const auto it = tallies.find(kind.pszName);
        if (it == tallies.end())
            continue;
        for (const auto& [strMessage, nCount] : it->second.*pMessages)
        {
            std::printf("  %-7s %6d  %s\n", kind.pszName, nCount, strMessage.c_str());
            bAny = true;
        }
    }
    if (!bAny)
        std::printf("  none\n");
}

// The clients' standard error, line by line with numbers made alike, most frequent first.
void PrintStandardError(const std::string& strLogDir, int nClients)
{
    std::map<std::string, int> lines;
    long long nLines = 0;
    for (int i = 0; i < nClients; ++i)
    {
        std::ifstream in(strLogDir + "/client" + std::to_string(i) + ".err");
        for (std::string strLine; std::getline(in, strLine);)
            if (!strLine.empty())
            {
                ++lines[Normalized(strLine)];
                ++nLines;
            }
    }
    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& [strLine, nCount] : lines)
        sorted.push_back({nCount, strLine});
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("clients' standard error: %lld lines, %zu different%s\n", nLines, sorted.size(),
                sorted.empty() ? "" : "; the most frequent:");
    for (size_t i = 0; i < sorted.size() && i < 12; ++i)
        std::printf("  %6d  %s\n", sorted[i].first, sorted[i].second.c_str());
}

// Runs `qvpdm-admin check` on the installation; prints what it said; the number of findings.
int RunCheck(const std::string& strLogDir)
{
    const std::string strErr = strLogDir + "/check.err";
    const std::string strCommand = std::string(QV_DEFAULT_STAGE) + "/bin/qvpdm-admin check 2>" + strErr;
    FILE* pCheck = popen(strCommand.c_str(), "r");
    std::vector<std::string> lines;
    char buffer[4096];
    while (pCheck && std::fgets(buffer, sizeof buffer, pCheck))
    {
        std::string strLine = buffer;
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
            strLine.pop_back();
        lines.push_back(strLine);
    }
    const int nStatus = pCheck ? pclose(pCheck) : -1;
    std::ifstream err(strErr);
    std::string strCounts;
    std::vector<std::string> errLines;
    for (std::string strLine; std::getline(err, strLine);)
        if (strLine.rfind("check:", 0) == 0)
            strCounts = strLine;
        else if (!strLine.empty())
            errLines.push_back(strLine);
    int nFindings = 0;
    std::map<std::string, int> kinds;
    for (const std::string& strLine : lines)
        if (strLine.rfind("  ", 0) == 0 && strLine.find('\t') != std::string::npos)
        {
            ++nFindings;
            ++kinds[strLine.substr(2, strLine.find('\t') - 2)];
        }
    std::printf("qvpdm-admin check (exit %d): %s\n", WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1,
                strCounts.c_str());
    for (size_t i = 0; i < lines.size() && i < 40; ++i)
        std::printf("  | %s\n", lines[i].c_str());
    if (lines.size() > 40)
        std::printf("  | ... %zu lines more\n", lines.size() - 40);
    for (size_t i = 0; i < errLines.size() && i < 10; ++i)
        std::printf("  stderr: %s\n", errLines[i].c_str());
    for (const auto& [strKind, nCount] : kinds)
        std::printf("  %s: %d\n", strKind.c_str(), nCount);
    return nFindings + (nStatus != 0 && nFindings == 0 ? 1 : 0);
}
} // namespace

int main(int argc, char** argv)
{
    COptions options;
    if (const int nExit = ParseOptions(argc, argv, options); nExit >= 0)
        return nExit;
    setenv("QV_STAGE", QV_DEFAULT_STAGE, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    signal(SIGPIPE, SIG_IGN);
    if (!options.bSeedGiven)
        options.nSeed = std::random_device{}();
    std::mt19937 random(options.nSeed);
    if (options.bPostgres && !CPostgresServer::Available())
    {
        std::fprintf(stderr, "%s\n", CPostgresServer::SkipReason().c_str());
        return 1;
    }

    char pattern[] = "/tmp/qvsoak-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string strLogDir = pattern;
    CTestInstallation inst(options.bPostgres ? CTestDb::Postgres : CTestDb::Sqlite);
    if (!inst.IsReady())
    {
        std::fprintf(stderr, "installation: %s\n", inst.Error().c_str());
        return 1;
    }
    BuildTree(inst);
    CSoakFtpServer ftp;
    const std::string strFtpRoot = strLogDir + "/ftproot";
    if (options.bPostgres)
    {
        fs::create_directories(strFtpRoot + "/pdm/Qv/Resource");
        if (!ftp.Start(strFtpRoot, strLogDir + "/ftp.log"))
        {
            std::fprintf(stderr, "the FTP server did not start (python3-pyftpdlib?)\n");
            return 1;
        }
        inst.SetFileServerSetting("类型", "FTP");
        inst.SetFileServerSetting("主机", "127.0.0.1");
        inst.SetFileServerSetting("端口", std::to_string(ftp.Port()).c_str());
        inst.SetFileServerSetting("根目录", "/pdm");
        inst.SetFileServerSetting("超时", "10");
    }
    else
        fs::create_directories(inst.FileServerRoot() + "/Qv/Resource");

    std::printf("soak: %d clients for %d s on %s, seed %u; clients killed at random: %s", options.nClients,
                options.nSeconds,
                options.bPostgres ? "PostgreSQL with the FTP server" : "SQLite with the local folder",
                options.nSeed, options.bKill ? "yes" : "no");
    if (options.bPostgres)
        std::printf("; database restarted once: %s; FTP server stopped for a while: %s",
                    options.bRestart ? "yes" : "no", options.bFtpStop ? "yes" : "no");
    std::printf("\n");
    std::fflush(stdout);

    COutages outages;
    std::vector<std::string> events;
    std::mutex eventsMutex;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::seconds(options.nSeconds);
    const auto event = [&](const std::string& strText)
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        char szAt[32];
        std::snprintf(szAt, sizeof szAt, "%6.1f s ", Seconds(start, Clock::now()));
        events.push_back(szAt + strText);
    };
    // The database's restart runs beside the clients, so that no client waits on the driver. The FTP
    // server is this thread's child: a child of another thread would end with that thread.
    std::thread faults(
        [&]
        {
            if (!options.bPostgres)
                return;
            const auto sleepUntil = [&](double dFraction)
            {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<long long>(
                                                          options.nSeconds * 1000 * dFraction)));
            };
            if (options.bRestart)
            {
                sleepUntil(0.35);
                outages.Begin("database restart");
                event("database server stopped");
                const bool bHalted = CPostgresServer::Shared()->Halt();
                std::this_thread::sleep_for(std::chrono::seconds(3));
                const bool bResumed = CPostgresServer::Shared()->Resume();
                outages.End("database restart");
                event(std::string("database server started again") +
                      (bHalted && bResumed ? "" : " (failed!)"));
            }
        });

    std::vector<std::unique_ptr<CSession>> sessions;
    int nStarts = 0, nStartFailures = 0, nStartFailuresInOutage = 0, nKills = 0;
    std::map<std::string, int> startFailures, loadMessages;
    int nBlank = 0;
    const auto startSession = [&](CSession& s)
    {
        ++nStarts;
        if (!s.Start(random()))
            ++nStartFailures;
    };
    for (int i = 0; i < options.nClients + options.nWatchers; ++i)
    {
        sessions.push_back(std::make_unique<CSession>(i, strLogDir));
        startSession(*sessions.back());
    }
    // The watchers come last: never sent a change, never killed.
    const auto isWatcher = [&](const CSession& s) { return s.m_nSlot >= options.nClients; };
    int nWeights = 0;
    for (const CKind& kind : kKinds)
        nWeights += kind.nWeight;
    const auto nextKind = [&]
    {
        int n = std::uniform_int_distribution<int>(0, nWeights - 1)(random);
        for (const CKind& kind : kKinds)
            if ((n -= kind.nWeight) < 0)
                return kind.pszName;
        return kKinds[0].pszName;
    };
    std::map<std::string, CTally> tallies;
    const auto think = [&]
    { return Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 200)(random)); };
    // A result: saved, refused with the user told why, nothing to do, or an error with its message.
    const auto finish = [&](CSession& s, const std::string& strResult)
    {
        CTally& tally = tallies[s.m_strKind];
        const bool bOutage = outages.Met(s.m_since, Clock::now());
        std::string strError;
        for (const std::string& strBox : s.m_boxes)
            if (!IsRefusal(strBox) && strError.empty())
                strError = strBox;
        if (strResult == "blank")
        {
            // The user sees no tree and opens the view again after a moment.
            ++nBlank;
            s.Kill();
            s.m_since = Clock::now();
            return;
        }
        if (strResult == "none")
            ++tally.nNone;
        else if (strResult == "missed")
            ++tally.nMissed;
        else if (!strError.empty() || (strResult == "refused" && s.m_boxes.empty()))
        {
            const std::string strKey = strError.empty()
                                           ? "(refused without a message)"
                                           : (strResult == "saved" ? "(saved) " : "") + Normalized(strError);
            ++(bOutage ? tally.nOutageErrors : tally.nErrors);
            ++(bOutage ? tally.outageErrors : tally.errors)[strKey];
        }
        else if (strResult == "saved")
            ++tally.nSaved;
        else
        {
            ++tally.nRefused;
            ++tally.refusals[Normalized(s.m_boxes.front())];
        }
        s.m_state = CSession::IDLE;
        s.m_nextAt = think();
    };

    // One kill on average every three seconds, at any moment of a client's work.
    std::exponential_distribution<double> killGap(1.0 / 3.0);
    Clock::time_point nextKill =
        start + std::chrono::milliseconds(static_cast<long long>(killGap(random) * 1000));
    bool bStopping = false;
    enum
    {
        FTP_UP,
        FTP_STOPPED,
        FTP_BACK
    } ftpState = FTP_UP;
    const Clock::time_point ftpStopAt = start + std::chrono::milliseconds(options.nSeconds * 600);
    Clock::time_point ftpStartAt;
    int nFtpTries = 0;
    const Clock::time_point giveUp = deadline + std::chrono::seconds(kOperationTimeoutS);
    for (;;)
    {
        const Clock::time_point now = Clock::now();
        bStopping = now >= deadline;
        if (bStopping && std::none_of(sessions.begin(), sessions.end(),
                                      [](const auto& p) { return p->m_state == CSession::BUSY; }))
            break;
        if (now >= giveUp)
            break;
        if (options.bPostgres && options.bFtpStop && ftpState == FTP_UP && now >= ftpStopAt)
        {
            outages.Begin("file server stop");
            event("FTP server stopped");
            ftp.Stop();
            ftpState = FTP_STOPPED;
            ftpStartAt = now + std::chrono::milliseconds(std::min(8000, options.nSeconds * 150));
        }
        else if (ftpState == FTP_STOPPED && now >= ftpStartAt)
        {
            if (ftp.Start(strFtpRoot, strLogDir + "/ftp.log") || ++nFtpTries == 20)
            {
                outages.End("file server stop");
                event(nFtpTries == 20 ? "FTP server did not start again" : "FTP server started again");
                ftpState = FTP_BACK;
            }
            else
                ftpStartAt = now + std::chrono::milliseconds(250);
        }
        if (options.bKill && !bStopping && now >= nextKill)
        {
            CSession& s = *sessions[std::uniform_int_distribution<size_t>(
                0, static_cast<size_t>(options.nClients) - 1)(random)];
            if (s.m_state == CSession::BUSY)
                ++tallies[s.m_strKind].nKilled;
            event("killed client " + std::to_string(s.m_nSlot) +
                  (s.m_state == CSession::BUSY ? " during " + s.m_strKind : std::string(" while idle")));
            s.Kill();
            ++nKills;
            startSession(s);
            nextKill = now + std::chrono::milliseconds(static_cast<long long>(killGap(random) * 1000) + 1);
        }
        std::vector<pollfd> fds;
        for (const auto& p : sessions)
            if (p->m_state != CSession::DEAD)
                fds.push_back({p->Out(), POLLIN, 0});
        poll(fds.data(), fds.size(), 20);
        for (const auto& p : sessions)
        {
            CSession& s = *p;
            if (s.m_state == CSession::DEAD)
            {
                // A client that could not start (its server away) is started again after a pause.
                if (!bStopping && Clock::now() - s.m_since > std::chrono::seconds(1))
                    startSession(s);
                continue;
            }
            const bool bAlive = s.Read(
                [&](const std::string& strLine)
                {
                    if (strLine == "ready" && s.m_state == CSession::STARTING)
                    {
                        s.m_state = CSession::IDLE;
                        s.m_nextAt = think();
                    }
                    else if (strLine.rfind("load ", 0) == 0 && s.m_state == CSession::STARTING)
                        ++loadMessages[Normalized(strLine.substr(5))];
                    else if (strLine.rfind("box ", 0) == 0 && s.m_state == CSession::BUSY)
                        s.m_boxes.push_back(strLine.substr(4));
                    else if (strLine.rfind("result ", 0) == 0 && s.m_state == CSession::BUSY)
                        finish(s, strLine.substr(7));
                });
            if (!bAlive)
            {
                const CSession::EState was = s.m_state;
                const bool bOutage = outages.Met(s.m_since, Clock::now());
                const std::string strHow = s.EndStatus();
                event("client " + std::to_string(s.m_nSlot) + " " + strHow +
                      (was == CSession::BUSY       ? " during " + s.m_strKind
                       : was == CSession::STARTING ? " while starting"
                                                   : " while idle"));
                if (was == CSession::STARTING)
                    ++(bOutage ? nStartFailuresInOutage : nStartFailures);
                else
                {
                    CTally& tally = tallies[was == CSession::BUSY ? s.m_strKind : "(idle)"];
                    ++(bOutage ? tally.nOutageErrors : tally.nErrors);
                    ++(bOutage ? tally.outageErrors : tally.errors)["(the client " + strHow + ")"];
                }
                s.m_since = Clock::now();
                continue;
            }
            if (s.m_state == CSession::IDLE && !bStopping && Clock::now() >= s.m_nextAt && !isWatcher(s))
                s.Send(nextKind());
            else if (s.m_state == CSession::BUSY &&
                     Clock::now() - s.m_since > std::chrono::seconds(kOperationTimeoutS))
            {
                CTally& tally = tallies[s.m_strKind];
                ++tally.nErrors;
                ++tally.errors["(no result within " + std::to_string(kOperationTimeoutS) + " s; killed)"];
                s.Kill();
                startSession(s);
            }
            else if (s.m_state == CSession::STARTING &&
                     Clock::now() - s.m_since > std::chrono::seconds(kStartTimeoutS))
            {
                ++nStartFailures;
                ++startFailures["(not ready within " + std::to_string(kStartTimeoutS) + " s)"];
                s.Kill();
            }
        }
    }
    const double dRan = Seconds(start, Clock::now());
    // Nobody writes any more: every open view compares its tree with a fresh load.
    int nCompared = 0, nDiffer = 0, nWatchersDiffer = 0, nBlankAtEnd = 0, nUnanswered = 0;
    std::vector<std::string> differences;
    for (const auto& p : sessions)
        if (p->m_state == CSession::IDLE)
            p->Send("compare");
    const Clock::time_point compareEnd = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < compareEnd &&
           std::any_of(sessions.begin(), sessions.end(),
                       [](const auto& p) { return p->m_state == CSession::BUSY; }))
    {
        std::vector<pollfd> fds;
        for (const auto& p : sessions)
            if (p->m_state == CSession::BUSY)
                fds.push_back({p->Out(), POLLIN, 0});
        poll(fds.data(), fds.size(), 50);
        for (const auto& p : sessions)
        {
            CSession& s = *p;
            if (s.m_state != CSession::BUSY)
                continue;
            const bool bAlive = s.Read(
                [&](const std::string& strLine)
                {
                    if (strLine.rfind("only ", 0) == 0 && differences.size() < 20)
                        differences.push_back("view " + std::to_string(s.m_nSlot) + ": " + strLine);
                    if (strLine.rfind("compare ", 0) != 0 || s.m_state != CSession::BUSY)
                        return;
                    const std::string strResult = strLine.substr(8);
                    if (strResult == "blank")
                        ++nBlankAtEnd;
                    else if (strResult == "same" || strResult.rfind("differs", 0) == 0)
                    {
                        ++nCompared;
                        if (strResult != "same")
                        {
                            ++nDiffer;
                            nWatchersDiffer += isWatcher(s) ? 1 : 0;
                        }
                    }
                    else
                        ++nUnanswered;
                    s.m_state = CSession::IDLE;
                });
            if (!bAlive)
            {
                ++nUnanswered;
                s.EndStatus();
            }
        }
    }
    for (const auto& p : sessions)
    {
        nUnanswered += p->m_state == CSession::BUSY ? 1 : 0;
        p->Close();
    }
    faults.join();
    if (ftpState == FTP_STOPPED)
    {
        const bool bStarted = ftp.Start(strFtpRoot, strLogDir + "/ftp.log");
        outages.End("file server stop");
        event(bStarted ? "FTP server started again" : "FTP server did not start again");
    }

    std::printf(
        "ran %.1f s; client starts %d (%d kills), starts that failed %d (%d of them during an outage)\n",
        dRan, nStarts, nKills, nStartFailures + nStartFailuresInOutage, nStartFailuresInOutage);
    for (const auto& [strWhy, nCount] : startFailures)
        std::printf("  %6d  %s\n", nCount, strWhy.c_str());
    std::printf(
        "views that opened without a tree and were opened again: %d; messages while a view opened:%s\n",
        nBlank, loadMessages.empty() ? " none" : "");
    for (const auto& [strMessage, nCount] : loadMessages)
        std::printf("  %6d  %s\n", nCount, strMessage.c_str());
    for (const COutage& o : outages.All())
        std::printf("outage: %s from %.1f s to %.1f s\n", o.strWhat.c_str(), Seconds(start, o.from),
                    Seconds(start, o.to));
    std::printf("%-8s %7s %7s %8s %6s %7s %7s %7s %10s\n", "kind", "done", "saved", "refused", "none",
                "missed", "killed", "errors", "in-outage");
    CTally all;
    std::vector<std::string> kinds;
    for (const CKind& kind : kKinds)
        kinds.push_back(kind.pszName);
    if (tallies.count("(idle)"))
        kinds.push_back("(idle)");
    for (const std::string& strKind : kinds)
    {
        const CTally& t = tallies[strKind];
        std::printf("%-8s %7d %7d %8d %6d %7d %7d %7d %10d\n", strKind.c_str(), t.Done(), t.nSaved,
                    t.nRefused, t.nNone, t.nMissed, t.nKilled, t.nErrors, t.nOutageErrors);
        all.nSaved += t.nSaved;
        all.nRefused += t.nRefused;
        all.nNone += t.nNone;
        all.nMissed += t.nMissed;
        all.nKilled += t.nKilled;
        all.nErrors += t.nErrors;
        all.nOutageErrors += t.nOutageErrors;
    }
    std::printf("%-8s %7d %7d %8d %6d %7d %7d %7d %10d\n", "all", all.Done(), all.nSaved, all.nRefused,
                all.nNone, all.nMissed, all.nKilled, all.nErrors, all.nOutageErrors);
    std::printf(
        "(none: nothing to act on, no document or the item gone before its document window opened; missed: "
        "the click did not reach the item)\n");
    PrintMessages("refusals, each told to its user:", tallies, &CTally::refusals);
    PrintMessages("errors that are not refusals (outside the outages):", tallies, &CTally::errors);
    if (options.bPostgres)
        PrintMessages("errors during an outage or within 3 s after it:", tallies, &CTally::outageErrors);
    PrintStandardError(strLogDir, options.nClients + options.nWatchers);
    std::printf("open views compared with a fresh load at the end: %d (%d watchers), %d differ (%d of them "
                "watchers); %d showed no tree, %d did not answer\n",
                nCompared, options.nWatchers, nDiffer, nWatchersDiffer, nBlankAtEnd, nUnanswered);
    for (const std::string& strLine : differences)
        std::printf("  %s\n", strLine.c_str());
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        std::printf("events: %zu\n", events.size());
        for (const std::string& strEvent : events)
            if (strEvent.find("killed client") == std::string::npos)
                std::printf("  %s\n", strEvent.c_str());
    }
    std::fflush(stdout);
    const int nFindings = RunCheck(strLogDir);
    std::printf("summary: %d clients, %.0f s, %s: %d changes done, %d saved, %d refused (told), %d errors, "
                "%d errors in outages, %d killed mid-change, check findings %d, open views differing from a "
                "fresh load %d of %d\n",
                options.nClients, dRan, options.bPostgres ? "PostgreSQL+FTP" : "SQLite+local", all.Done(),
                all.nSaved, all.nRefused, all.nErrors, all.nOutageErrors, all.nKilled, nFindings, nDiffer,
                nCompared);
    if (options.bKeep)
        std::printf("kept: %s (clients' standard error, check.err, ftp.log) and the installation %s\n",
                    strLogDir.c_str(), inst.Root().c_str());
    else
        fs::remove_all(strLogDir);
    std::fflush(stdout);
    if (options.bKeep)
        std::_Exit(all.nErrors || nFindings || nDiffer ? 1 : 0); // the installation stays where it is
    return all.nErrors || nFindings || nDiffer ? 1 : 0;
}
