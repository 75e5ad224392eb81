/*
 * Gives tests a PostgreSQL cluster of their own: initdb and pg_ctl set it up in a temporary
 * folder, on a loopback port and with trust authentication, so no password is needed. Shared
 * starts it once per process and then hands out the same object; CreateDatabase makes a new
 * database in it for each call, and Psql and PsqlAs send SQL through the psql program. The tools
 * run as shell command lines, so SQL, role and database names pass through Quote. A watchdog
 * shell, started after the server, cleans up if the test process ends without calling Stop.
 */
#include "testsupport/postgresserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{
// Kept outside the object, because Shared deletes an object that failed to start and the reason
// has to outlive it.
std::string g_strLastError;

// Takes the folder whose path is greatest as text, so ".../16/bin" wins over ".../14/bin". If the
// parent folder is missing, the loop does not run and the result is empty, which Available reads
// as not installed.
std::string FindBinDir()
{
    std::string best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
    {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && bin.string() > best)
            best = bin.string();
    }
    return best;
}

// Makes one shell word. Inside single quotes only the quote itself is special: it closes the word,
// adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Binding to port 0 lets the system choose, and getsockname tells which port it was. The socket is
// closed again, so the port is not reserved. 0 means failure.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// The server refuses to run as root: then it runs as the postgres account.
std::string AsServerUser(const std::string& command)
{
    return geteuid() == 0 ? "runuser -u postgres -- " + command : command;
}

// Reads all output, standard error included, before waiting, so that a talkative command cannot
// block on a full pipe. True only for exit status 0; pOutput is filled after a failed command as
// well.
bool Run(const std::string& command, std::string* pOutput = nullptr)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return false;
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe.get())) > 0)
        output.append(buffer, n);
    // release takes the pointer away from the unique_ptr, which would otherwise call pclose a
    // second time.
    const int status = pclose(pipe.release());
    if (pOutput)
        *pOutput = output;
    return status == 0;
}

std::unique_ptr<CPostgresServer>& SharedSlot()
{
    static std::unique_ptr<CPostgresServer> s_pServer;
    return s_pServer;
}
} // namespace

bool CPostgresServer::Available()
{
    return !FindBinDir().empty();
}

std::string CPostgresServer::SkipReason()
{
    return "PostgreSQL server binaries (/usr/lib/postgresql/*/bin/initdb, pg_ctl) are not installed";
}

const std::string& CPostgresServer::LastError()
{
    return g_strLastError;
}

// The slot is filled only after a successful start, so after a failure the next call tries again.
// The failed object removes its folder in its destructor.
CPostgresServer* CPostgresServer::Shared()
{
    std::unique_ptr<CPostgresServer>& slot = SharedSlot();
    if (slot)
        return slot.get();
    std::unique_ptr<CPostgresServer> pServer(new CPostgresServer);
    if (!pServer->Start(&g_strLastError))
        return nullptr;
    slot = std::move(pServer);
    return slot.get();
}

bool CPostgresServer::Start(std::string* pError)
{
    m_strBin = FindBinDir();
    if (m_strBin.empty())
    {
        *pError = SkipReason();
        return false;
    }
    char pattern[] = "/tmp/qvpg-XXXXXX";
    if (!mkdtemp(pattern))
    {
        *pError = "cannot make a temporary folder";
        return false;
    }
    m_strDir = pattern;
    // mkdtemp makes a folder that only its owner may enter, so under root it has to be handed over
    // before initdb runs as postgres.
    if (geteuid() == 0 && !Run("chown postgres: " + Quote(m_strDir)))
    {
        *pError = "cannot give " + m_strDir + " to the postgres account";
        return false;
    }
    m_nPort = FreePort();
    std::string output;
    const std::string data = m_strDir + "/data";
    // The superuser is named postgres, the role that Psql uses. The fixed encoding and --no-locale
    // keep sorting and message language independent of the machine.
    if (!Run(AsServerUser(m_strBin + "/initdb -D " + Quote(data) +
                          " -U postgres -A trust -E UTF8 --no-locale"),
             &output))
    {
        *pError = "initdb failed: " + output;
        return false;
    }
    // The free port is only taken when the server binds it, after initdb: a test process starting
    // at the same moment may have taken it meanwhile, so a failed start tries another port.
    for (int nAttempt = 1;; ++nAttempt)
    {
        // Kept in a member, because Resume has to start the server with the same port. fsync=off
        // gives up crash protection for speed, which suits data that is thrown away.
        m_strOptions = "-p " + std::to_string(m_nPort) + " -k " + m_strDir +
                       " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300";
        // -l sends the server's output to a file. Otherwise the server would keep Run's pipe open
        // after pg_ctl had ended, and Run would go on reading.
        if (Run(AsServerUser(m_strBin + "/pg_ctl -w -D " + Quote(data) + " -l " + Quote(m_strDir + "/log") +
                             " -o " + Quote(m_strOptions) + " start"),
                &output))
            break;
        if (nAttempt == 3)
        {
            *pError = "pg_ctl start failed: " + output;
            Stop();
            return false;
        }
        m_nPort = FreePort();
    }
    StartWatchdog();
    return true;
}

// A shell that waits for this process to go away, however it ends (also killed by a signal), and
// then stops the server and removes its folder.
void CPostgresServer::StartWatchdog()
{
    int fds[2];
    // O_CLOEXEC keeps the write end out of the programs this process starts, the watchdog shell
    // included. The shell's read returns only when the last copy of that end is closed.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const std::string script =
        "read unused; " +
        AsServerUser(m_strBin + "/pg_ctl -w -D " + Quote(m_strDir + "/data") + " -m immediate stop") +
        " >/dev/null 2>&1; rm -rf " + Quote(m_strDir);
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[0], STDIN_FILENO);
        setsid(); // not killed with the test's process group
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    if (pid < 0)
    {
        close(fds[1]);
        return;
    }
    m_nWatchdogPipe = fds[1];
    m_nWatchdogPid = pid;
}

// An empty m_strDir marks a stopped server, so a second call does nothing.
void CPostgresServer::Stop()
{
    if (m_strDir.empty())
        return;
    if (m_nWatchdogPid > 0)
    {
        // Closing the pipe sets off the watchdog's script, which stops the server and removes the
        // folder; waitpid waits for it. The stop and removal below do the work when there is no
        // watchdog, and their results are ignored.
        close(m_nWatchdogPipe);
        waitpid(m_nWatchdogPid, nullptr, 0);
        m_nWatchdogPid = 0;
    }
    Run(AsServerUser(m_strBin + "/pg_ctl -w -D " + Quote(m_strDir + "/data") + " -m immediate stop"));
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
    m_strDir.clear();
}

// Fast mode disconnects the clients instead of waiting for them. Folder, port and options stay, so
// Resume can bring the same databases back.
bool CPostgresServer::Halt()
{
    return Run(AsServerUser(m_strBin + "/pg_ctl -w -D " + Quote(m_strDir + "/data") + " -m fast stop"));
}

// Uses the stored options, so clients find the server again on the same port.
bool CPostgresServer::Resume()
{
    return Run(AsServerUser(m_strBin + "/pg_ctl -w -D " + Quote(m_strDir + "/data") + " -l " +
                            Quote(m_strDir + "/log") + " -o " + Quote(m_strOptions) + " start"));
}

CPostgresServer::~CPostgresServer()
{
    Stop();
}

bool CPostgresServer::Psql(const std::string& strDatabase, const std::string& strSql, std::string* pOutput)
{
    return PsqlAs("postgres", strDatabase, strSql, pOutput);
}

// -X keeps a user's psqlrc out, and -q -t -A leave bare values without headings in pOutput. Error
// messages arrive there too, because Run merges the two streams.
bool CPostgresServer::PsqlAs(const std::string& strRole, const std::string& strDatabase, const std::string& strSql,
                             std::string* pOutput)
{
    const std::string psql = fs::exists(m_strBin + "/psql") ? m_strBin + "/psql" : std::string("psql");
    return Run(psql + " -X -q -t -A -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(m_nPort) + " -U " +
                   Quote(strRole) + " -d " + Quote(strDatabase) + " -c " + Quote(strSql),
               pOutput);
}

// Process id and a counter make the name, for example qvtest_4711_2 for the second one; it needs
// no quoting in SQL. An extension belongs to one database, so citext is added over a connection to
// the new one. An empty result means failure.
std::string CPostgresServer::CreateDatabase()
{
    const std::string name = "qvtest_" + std::to_string(getpid()) + "_" + std::to_string(++m_nDatabases);
    if (!Psql("postgres", "CREATE DATABASE " + name))
        return std::string();
    if (!Psql(name, "CREATE EXTENSION citext"))
        return std::string();
    return name;
}

// A double quote in the name is doubled: a"b becomes "a""b". Roles belong to the whole cluster, so
// one left by an earlier test counts as success. That is read from the English message, which
// --no-locale at initdb provides.
bool CPostgresServer::CreateRole(const std::string& strRole)
{
    std::string quoted = "\"";
    for (char c : strRole)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    std::string output;
    if (Psql("postgres", "CREATE ROLE " + quoted + " LOGIN", &output))
        return true;
    return output.find("already exists") != std::string::npos;
}
