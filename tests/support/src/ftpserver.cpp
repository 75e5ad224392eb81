#include "testsupport/ftpserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A full path, because execle does not search PATH. Available asks the same interpreter for the
// module, so the check and the start agree.
const char* const kPython = "/usr/bin/python3";

// argv: root folder, user name, "mlsd" or "nomlsd", "honest" or "misbehaving", the folder of the
// control files; the user's password comes in QV_FTP_PASSWORD. Prints the port.
const char* const kScript = R"(
import logging, os, shutil, stat, sys, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.INFO)
root, user, control = sys.argv[1], sys.argv[2], sys.argv[5]
if sys.argv[3] == "nomlsd":
    FTPHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}

class HoldingHandler(FTPHandler):
    # The control file "hold" names a folder and, on the next line, a path: the first listing of
    # that folder once the path is gone waits (logged as HELD) until the file "release" appears;
    # the server serves everything else meanwhile.
    def held(self, path):
        name = os.path.join(control, "hold")
        try:
            with open(name) as f:
                folder, gone = f.read().split("\n", 1)
        except (OSError, ValueError):
            return False
        if self.fs.fs2ftp(path) != folder or os.path.lexists(self.fs.ftp2fs(gone)):
            return False
        os.remove(name)
        self.log("HELD " + folder)
        return True
    def answer_when_released(self, answer, path):
        release = os.path.join(control, "release")
        if not os.path.exists(release):
            self.ioloop.call_later(0.02, self.answer_when_released, answer, path)
            return
        os.remove(release)
        answer(self, path)
    def ftp_MLSD(self, path):
        if self.held(path):
            return self.answer_when_released(FTPHandler.ftp_MLSD, path)
        return FTPHandler.ftp_MLSD(self, path)
    def ftp_LIST(self, path):
        if self.held(path):
            return self.answer_when_released(FTPHandler.ftp_LIST, path)
        return FTPHandler.ftp_LIST(self, path)

class EndlessFS(AbstractedFS):
    # Below a folder named "endless" every folder holds one more, "deeper", each its own.
    def below_endless(self, path):
        parts = path.split(os.sep)
        return "endless" in parts[:-1]
    def chdir(self, path):
        if self.below_endless(path):
            self.cwd = self.fs2ftp(path)
            return
        AbstractedFS.chdir(self, path)
    def isdir(self, path):
        return self.below_endless(path) or AbstractedFS.isdir(self, path)
    def listdir(self, path):
        if self.below_endless(path) or os.path.basename(path) == "endless":
            return ["deeper"]
        return AbstractedFS.listdir(self, path)
    def stat(self, path):
        if self.below_endless(path):
            return os.stat_result((stat.S_IFDIR | 0o755, len(path), 4242, 2, 0, 0, 0, 0, 0, 0))
        return AbstractedFS.stat(self, path)
    def lstat(self, path):
        if self.below_endless(path):
            return self.stat(path)
        return AbstractedFS.lstat(self, path)

def kept(path):
    return os.path.basename(path).startswith("kept")

def unreadable(path):
    return os.path.basename(path) == "unreadable" or os.path.lexists(os.path.join(path, ".unreadable"))

def marked(path, marker):
    # The folder at path, or one above it below the root, holds the marker.
    while len(path) > len(root):
        if os.path.lexists(os.path.join(path, marker)):
            return True
        path = os.path.dirname(path)
    return False

# An upload into a folder holding ".cutupload" (or below one) loses its data connection after
# the first megabyte, as when the network fails half-way; the client is told it was aborted.
class CuttingDTPHandler(DTPHandler):
    def handle_read(self):
        DTPHandler.handle_read(self)
        if (self.receive and not self._closed and self.file_obj is not None and
                self.tot_bytes_received >= 1 << 20 and marked(os.path.dirname(self.file_obj.name), ".cutupload")):
            self._resp = ("426 Connection closed; transfer aborted.", lambda text: None)
            self.close()
    handle_read_event = handle_read # the base class calls its own handle_read by this name

class MisbehavingHandler(HoldingHandler):
    abstracted_fs = EndlessFS
    dtp_handler = CuttingDTPHandler
    # A folder named "unreadable", or holding ".unreadable", cannot be listed: its data connection fails.
    def ftp_MLSD(self, path):
        if unreadable(path):
            return self.respond("425 Can't open data connection.")
        return HoldingHandler.ftp_MLSD(self, path)
    def ftp_LIST(self, path):
        if unreadable(path):
            return self.respond("425 Can't open data connection.")
        return HoldingHandler.ftp_LIST(self, path)
    # Entering a folder named "silent" gets no answer at all: the server has stopped answering.
    def ftp_CWD(self, path):
        if os.path.basename(path) == "silent":
            self.log("SILENT " + path)
            return
        return FTPHandler.ftp_CWD(self, path)
    # A file named "kept...", and a folder holding one, are said to be removed and stay; so is
    # everything in a folder holding ".keepall", and every file in one holding ".keepfiles".
    def ftp_DELE(self, path):
        folder = os.path.dirname(path)
        if kept(path) or marked(folder, ".keepall") or marked(folder, ".keepfiles"):
            return self.respond("250 File removed.")
        return FTPHandler.ftp_DELE(self, path)
    def ftp_RMD(self, path):
        if marked(path, ".keepall"):
            return self.respond("250 Directory removed.")
        try:
            if any(kept(name) for name in os.listdir(path)):
                return self.respond("250 Directory removed.")
        except OSError:
            pass
        # The folder this session stands in, or one above it, is in use and cannot go.
        cwd = self.fs.ftp2fs(self.fs.cwd)
        if cwd == path or cwd.startswith(path + os.sep):
            return self.respond("550 The current folder cannot be removed.")
        return FTPHandler.ftp_RMD(self, path)
    # Another client removes a folder holding ".vanish" just before a command names it or
    # something below it, and one holding ".vanish-on-list" just before its folder is listed by LIST.
    def process_command(self, cmd, *args, **kwargs):
        if self.authenticated and args and isinstance(args[0], str) and args[0].startswith(root):
            path = args[0]
            while len(path) > len(root):
                if os.path.lexists(os.path.join(path, ".vanish")):
                    shutil.rmtree(path, ignore_errors=True)
                path = os.path.dirname(path)
            if cmd == "LIST" and os.path.isdir(args[0]):
                for name in os.listdir(args[0]):
                    below = os.path.join(args[0], name)
                    if os.path.lexists(os.path.join(below, ".vanish-on-list")):
                        shutil.rmtree(below, ignore_errors=True)
        return FTPHandler.process_command(self, cmd, *args, **kwargs)

Handler = MisbehavingHandler if sys.argv[4] == "misbehaving" else HoldingHandler
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root, perm="elradfmwMT")
authorizer.add_user(user, os.environ["QV_FTP_PASSWORD"], root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.timeout = 60
Handler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
def lifeline():
    sys.stdin.read()
    os._exit(0)
threading.Thread(target=lifeline, daemon=True).start()
server.serve_forever(timeout=0.5)
)";

// Sixteen random lowercase letters, made anew for each start. Letters alone need no quoting where
// the password is passed on as an environment setting.
std::string MakePassword()
{
    std::random_device device;
    std::string strPassword;
    for (int i = 0; i < 16; ++i)
        strPassword += static_cast<char>('a' + device() % 26);
    return strPassword;
}
} // namespace

namespace
{
// Counts the lines that hold the text, not its occurrences: a line holding it twice counts once.
// The file is read from the top at each call, and one that cannot be opened gives 0.
int CountLogLines(const std::string& strLog, const char* pszText)
{
    std::ifstream log(strLog);
    int nLines = 0;
    for (std::string strLine; std::getline(log, strLine);)
        if (strLine.find(pszText) != std::string::npos)
            ++nLines;
    return nLines;
}
} // namespace

// Covers everything since the server started, so a test on the shared server should compare the
// counts from before and after its own work.
int CFtpTestServer::SessionCount() const
{
    return CountLogLines(m_strDir + "/server.log", "FTP session opened");
}

// The child writes this line when it handles the disconnect itself, so the count can lag a little
// behind the client's own closing.
int CFtpTestServer::ClosedSessionCount() const
{
    return CountLogLines(m_strDir + "/server.log", "FTP session closed");
}

// The text before the command ends in "]" and a space, and the command must be followed by a
// space: "DELE" finds "] DELE /a.txt" but not a path that merely contains DELE. "SILENT" can be
// counted too, since the script logs it in the same form.
int CFtpTestServer::CommandCount(const std::string& strCommand) const
{
    return CountLogLines(m_strDir + "/server.log", ("] " + strCommand + " ").c_str());
}

void CFtpTestServer::HoldListing(const std::string& strFolder, const std::string& strOnceGone)
{
    const std::string strTemporary = m_strDir + "/hold.new";
    std::ofstream(strTemporary) << strFolder << "\n" << strOnceGone;
    fs::rename(strTemporary, m_strDir + "/hold");
}

bool CFtpTestServer::WaitForHeldListing(int nTimeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (CountLogLines(m_strDir + "/server.log", "HELD ") <= m_nReleases)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void CFtpTestServer::ReleaseListing()
{
    std::ofstream(m_strDir + "/release") << "go";
    ++m_nReleases;
}

// Starts one server for the whole process at the first call; the static pointer stops it at exit.
// A failed start is reported as a test failure once and is not tried again: the object stays with
// port 0, so that call and the later ones return null.
CFtpTestServer* CFtpTestServer::Shared()
{
    static std::unique_ptr<CFtpTestServer> s_pServer;
    if (!s_pServer)
    {
        s_pServer = std::make_unique<CFtpTestServer>();
        if (!s_pServer->Start())
            ADD_FAILURE() << s_pServer->LastError();
    }
    return s_pServer->Port() > 0 ? s_pServer.get() : nullptr;
}

// The shell's exit status is 0 only if the interpreter exists and can import the module. Each call
// runs Python once.
bool CFtpTestServer::Available()
{
    return std::system((std::string(kPython) + " -c 'import pyftpdlib' >/dev/null 2>&1").c_str()) == 0;
}

std::string CFtpTestServer::SkipReason()
{
    return "the FTP server for tests needs python3-pyftpdlib (scripts/install-deps)";
}

// Returns false so that a failing step can write "return Fail(...)". The message is put together
// before Stop clears m_strDir, so it can still name the folder.
bool CFtpTestServer::Fail(const std::string& strError)
{
    m_strError = strError;
    Stop();
    return false;
}

// MLSD is offered, and the script's MisbehavingHandler takes over. Only the special names it looks
// for ("endless", "unreadable", "silent", "kept...") act oddly; other paths go to the normal
// handler.
bool CFtpTestServer::StartMisbehaving()
{
    return Start(true, true);
}

bool CFtpTestServer::Start(bool bOfferMlsd, bool bMisbehave)
{
    char pattern[] = "/tmp/qvftp-XXXXXX";
    if (!mkdtemp(pattern))
        return Fail("cannot make a temporary folder");
    m_strDir = pattern;
    m_strRoot = m_strDir + "/root";
    std::error_code ec;
    fs::create_directory(m_strRoot, ec);
    if (ec)
        return Fail("cannot make " + m_strRoot);
    m_strPassword = MakePassword();
    m_nReleases = 0;

    int lifeline[2];
    int output[2];
    if (pipe2(lifeline, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return Fail("cannot make pipes");
    const std::string strLog = m_strDir + "/server.log";
    const std::string strUser = User();
    const char* pszMlsd = bOfferMlsd ? "mlsd" : "nomlsd";
    const char* pszBehaviour = bMisbehave ? "misbehaving" : "honest";
    // Everything the child needs is made before fork: only async-signal-safe calls after it.
    const std::string strPasswordSetting = "QV_FTP_PASSWORD=" + m_strPassword;
    std::vector<char*> environment;
    for (char** p = environ; *p; ++p)
        if (std::string_view(*p).rfind("QV_FTP_PASSWORD=", 0) != 0)
            environment.push_back(*p);
    environment.push_back(const_cast<char*>(strPasswordSetting.c_str()));
    environment.push_back(nullptr);
    const pid_t nParent = getpid();
    m_nPid = fork();
    if (m_nPid == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != nParent)
            _exit(1);
        dup2(lifeline[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        const int nLog = open(strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (nLog >= 0)
            dup2(nLog, STDERR_FILENO);
        execle(kPython, kPython, "-c", kScript, m_strRoot.c_str(), strUser.c_str(), pszMlsd, pszBehaviour,
               m_strDir.c_str(), static_cast<char*>(nullptr), environment.data());
        _exit(127);
    }
    close(lifeline[0]);
    close(output[1]);
    m_nLifeline = lifeline[1];
    if (m_nPid < 0)
    {
        close(output[0]);
        m_nPid = 0;
        return Fail("cannot start the FTP server");
    }
    const bool bStarted = ReadPort(output[0]);
    close(output[0]);
    return bStarted;
}

// The server prints its port once it listens; 10 seconds is plenty.
bool CFtpTestServer::ReadPort(int nFd)
{
    // A read may bring only part of the line, so the pieces are collected until the newline.
    std::string strLine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (strLine.find('\n') == std::string::npos)
    {
        // The deadline is for the whole wait, not for each read: if a first piece comes after 3
        // seconds, the next poll waits at most 7.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd item{nFd, POLLIN, 0};
        if (left.count() <= 0 || poll(&item, 1, static_cast<int>(left.count())) <= 0)
            return Fail("the FTP server did not start in time; see " + m_strDir + "/server.log");
        char buffer[64];
        const ssize_t n = read(nFd, buffer, sizeof(buffer));
        // 0 means that the child closed its output without finishing the line, for instance
        // because pyftpdlib could not be imported.
        if (n <= 0)
            return Fail("the FTP server ended at start");
        strLine.append(buffer, static_cast<size_t>(n));
    }
    // "40123\n" gives 40123; text that does not begin with a number gives 0 and is refused.
    m_nPort = std::atoi(strLine.c_str());
    if (m_nPort <= 0)
        return Fail("the FTP server printed no port: " + strLine);
    return true;
}

// Each step resets its field, so a second call finds nothing left to do. The lifeline goes first,
// because its closing is what makes the child leave.
void CFtpTestServer::Stop()
{
    if (m_nLifeline >= 0)
        close(m_nLifeline);
    m_nLifeline = -1;
    if (m_nPid > 0)
    {
        // Closing the pipe ends it; kill it if it has not gone within five seconds.
        int nStatus = 0;
        for (int i = 0; i < 50 && waitpid(m_nPid, &nStatus, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // If the loop has already collected the child, kill finds no such process and the rest is
        // skipped. Otherwise SIGKILL is followed by a blocking waitpid, so that no zombie stays
        // behind.
        if (kill(m_nPid, 0) == 0 && waitpid(m_nPid, &nStatus, WNOHANG) == 0)
        {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, &nStatus, 0);
        }
        m_nPid = 0;
    }
    if (!m_strDir.empty())
    {
        // With an error code, remove_all does not throw on file system errors, which matters
        // because the destructor comes through here.
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
        m_strDir.clear();
    }
    m_nPort = 0;
}

CFtpTestServer::~CFtpTestServer()
{
    Stop();
}
