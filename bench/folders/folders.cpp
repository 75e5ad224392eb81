// The item folders of a deletion removed by the shared walk (CItemFolderRemover: one listing of
// /Qv/Resource/, then each item's folder emptied and removed with its checks) beside a plain
// removal of the same folders, each item a folder with one file:
// - on the local folder, beside `rm -r` of all of them in one process;
// - with --ftp, on a real FTP server on loopback, beside `lftp -c "rm -r ..."` (when lftp is
//   installed) and beside a plain recursive removal on one libcurl connection (LIST, DELE, RMD
//   by whole paths, no checks).
// The runs alternate; medians and their ratios are printed, nothing is asserted.
//
// --dir puts the local folder elsewhere than the temporary folder (/dev/shm: the file system's
// own cost out of the way, so that what the walk adds shows).
//
// --race N has N clients remove the same item folders at once (each a folder with a file and a
// sub-folder with a file, each client in its own fixed order), as deletions and repairs of several
// users may: it prints the items each client reported as not removed, with the first reasons, and
// what is left. What another client removed first counts as removed, so the goal is none.
//
//   bench_folders [--items 10000] [--ftp-items 2000] [--runs 5] [--ftp] [--no-local] [--dir DIR]
//                 [--race N]
#include "platform/ftp.h"
#include "plainftpremoval.h"
#include "savefile/itemfolderremover.h"
#include "testsupport/ftpserver.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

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
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

std::vector<std::string> Codes(int nItems)
{
    std::vector<std::string> codes;
    for (int i = 0; i < nItems; ++i)
    {
        char szCode[16];
        std::snprintf(szCode, sizeof szCode, "B%07d", i);
        codes.push_back(szCode);
    }
    return codes;
}

// root/Qv/Resource/<code>/doc.dwg for every code, and one folder that is no item's (it stays).
void MakeItems(const fs::path& root, const std::vector<std::string>& codes)
{
    const fs::path items = root / "Qv" / "Resource";
    fs::create_directories(items / "other");
    for (const std::string& strCode : codes)
    {
        fs::create_directory(items / strCode);
        std::ofstream(items / strCode / "doc.dwg") << "drawing";
    }
}

// Left of the items' folders: -1 when the other folder went too.
int Left(const fs::path& root, const std::vector<std::string>& codes)
{
    const fs::path items = root / "Qv" / "Resource";
    if (!fs::exists(items / "other"))
        return -1;
    int nLeft = 0;
    for (const std::string& strCode : codes)
        nLeft += fs::exists(items / strCode) ? 1 : 0;
    return nLeft;
}

// Runs a program (from PATH) in folder; its exit code, -1 when it could not start.
int Run(const std::vector<std::string>& args, const fs::path& folder)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    pid_t nPid = 0;
    const int nSpawned = posix_spawnp(&nPid, argv[0], nullptr, nullptr, argv.data(), environ);
    fs::current_path(before);
    if (nSpawned != 0)
        return -1;
    int nStatus = 0;
    if (waitpid(nPid, &nStatus, 0) != nPid)
        return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

bool HasProgram(const char* pszName)
{
    const char* pszPath = std::getenv("PATH");
    std::string strPath = pszPath ? pszPath : "/usr/bin:/bin";
    size_t nStart = 0;
    while (nStart <= strPath.size())
    {
        size_t nEnd = strPath.find(':', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        if (::access((strPath.substr(nStart, nEnd - nStart) + "/" + pszName).c_str(), X_OK) == 0)
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

// The deletion's way: one listing, then each item's folder in turn. false when a folder stayed.
bool RemoveByWalk(CFtpConnection& connection, const std::vector<std::string>& codes)
{
    CItemFolderRemover remover(&connection, "/");
    std::set<std::string> present;
    if (!remover.ReadItemFolders(present))
        return false;
    bool bAll = true;
    for (const std::string& strCode : codes)
        bAll = (present.count(strCode) == 0 || remover.RemoveItemFolder(CString(strCode.c_str()))) && bAll;
    return bAll;
}

struct CPeer
{
    using Remove = std::function<bool(const fs::path& root, const std::vector<std::string>& codes)>;
    CPeer(const char* pszPeer, Remove fn) : pszName(pszPeer), remove(std::move(fn)) {}

    const char* pszName;
    // Removes the folders of codes below root; false when it could not run.
    Remove remove;
    std::vector<double> times;
    bool bIncomplete = false;
    std::vector<int> commands; // of the first run, as the server counted them
};

// What the server counted of each command so far; empty when it counts nothing.
using CommandCounter = std::function<std::vector<int>()>;
const char* const kCountedCommands[] = {"CWD", "DELE", "RMD"};

// Each peer in turn on a fresh set of folders, nRuns times; prints medians and ratios to the first.
void Compare(const char* pszTitle, std::vector<CPeer>& peers, const fs::path& root, int nItems, int nRuns,
             const CommandCounter& count = {})
{
    const std::vector<std::string> codes = Codes(nItems);
    for (int nRun = 0; nRun < nRuns; ++nRun)
        for (CPeer& peer : peers)
        {
            fs::remove_all(root / "Qv");
            MakeItems(root, codes);
            ::sync();
            const std::vector<int> before = count ? count() : std::vector<int>();
            const auto start = std::chrono::steady_clock::now();
            const bool bRan = peer.remove(root, codes);
            const double dMs = MsSince(start);
            if (nRun == 0 && count)
            {
                peer.commands = count();
                for (size_t i = 0; i < before.size(); ++i)
                    peer.commands[i] -= before[i];
            }
            if (!bRan || Left(root, codes) != 0)
                peer.bIncomplete = true;
            peer.times.push_back(dMs);
        }
    fs::remove_all(root / "Qv");
    std::printf("\n%s: %d items, a folder with one file each; medians of %d runs\n", pszTitle, nItems, nRuns);
    const double dFirst = Median(peers[0].times);
    for (const CPeer& peer : peers)
    {
        const double dMedian = Median(peer.times);
        const auto [itMin, itMax] = std::minmax_element(peer.times.begin(), peer.times.end());
        std::printf("  %-44s %9.1f ms (%.1f to %.1f)  %7.3f ms per item", peer.pszName, dMedian, *itMin,
                    *itMax, dMedian / nItems);
        if (&peer != &peers[0])
            std::printf("   walk / this %5.2f", dFirst / dMedian);
        std::printf("%s\n", peer.bIncomplete ? "   (something was left or it failed)" : "");
        if (!peer.commands.empty())
        {
            std::printf("  %-44s", "  per item:");
            for (size_t i = 0; i < peer.commands.size(); ++i)
                std::printf(" %s %.2f", kCountedCommands[i], static_cast<double>(peer.commands[i]) / nItems);
            std::printf("\n");
        }
    }
}

// nClients removers at once on the same items, each in its own order; prints what they reported.
void Race(const char* pszTitle, const fs::path& root, int nItems, int nClients, int nRuns,
          const std::function<std::unique_ptr<CFtpConnection>()>& connect)
{
    const std::vector<std::string> codes = Codes(nItems);
    const fs::path items = root / "Qv" / "Resource";
    int nNotRemoved = 0;
    int nLeft = 0;
    std::map<std::string, int> reasons;
    for (int nRun = 0; nRun < nRuns; ++nRun)
    {
        fs::remove_all(root / "Qv");
        MakeItems(root, codes);
        for (const std::string& strCode : codes)
        {
            fs::create_directory(items / strCode / "sub");
            std::ofstream(items / strCode / "sub" / "part.dwg") << "part";
        }
        std::vector<std::vector<std::string>> left(static_cast<size_t>(nClients));
        std::vector<std::thread> clients;
        for (int nClient = 0; nClient < nClients; ++nClient)
            clients.emplace_back(
                [&, nClient]
                {
                    std::vector<std::string> order = codes;
                    std::shuffle(order.begin(), order.end(),
                                 std::mt19937(static_cast<unsigned>(nRun * 100 + nClient)));
                    std::unique_ptr<CFtpConnection> pConnection = connect();
                    if (!pConnection)
                        return;
                    CItemFolderRemover remover(pConnection.get(), "/");
                    std::set<std::string> present;
                    remover.ReadItemFolders(present);
                    for (const std::string& strCode : order)
                        if (present.count(strCode) && !remover.RemoveItemFolder(CString(strCode.c_str())))
                            left[static_cast<size_t>(nClient)].push_back(
                                remover.WhyLeft(CString(strCode.c_str())).ToUtf8());
                });
        for (std::thread& client : clients)
            client.join();
        for (const std::vector<std::string>& reported : left)
        {
            nNotRemoved += static_cast<int>(reported.size());
            for (const std::string& strWhy : reported)
                ++reasons[strWhy.substr(0, 120)];
        }
        nLeft += Left(root, codes);
    }
    fs::remove_all(root / "Qv");
    std::printf("\n%s: %d clients remove the same %d items at once (a file and a sub-folder each), %d runs\n",
                pszTitle, nClients, nItems, nRuns);
    std::printf("  reported as not removed: %d   folders left: %d\n", nNotRemoved, nLeft);
    int nShown = 0;
    for (const auto& [strWhy, nCount] : reasons)
        if (nShown++ < 5)
            std::printf("    %5d x %s\n", nCount, strWhy.c_str());
}

std::vector<std::string> RmArgs(const std::vector<std::string>& codes)
{
    std::vector<std::string> args = {"rm", "-r"};
    args.insert(args.end(), codes.begin(), codes.end());
    return args;
}
} // namespace

int main(int argc, char** argv)
{
    int nItems = 10000;
    int nFtpItems = 2000;
    int nRuns = 5;
    bool bFtp = false;
    bool bLocal = true;
    int nRace = 0;
    std::string strDir = "/tmp";
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--ftp"))
            bFtp = true;
        else if (!std::strcmp(argv[i], "--no-local"))
            bLocal = false;
        else if (!std::strcmp(argv[i], "--items") && i + 1 < argc)
            nItems = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--ftp-items") && i + 1 < argc)
            nFtpItems = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            strDir = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            nRuns = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--race") && i + 1 < argc)
            nRace = std::max(2, std::atoi(argv[++i]));
        else
        {
            std::printf(
                "usage: %s [--items 10000] [--ftp-items 2000] [--runs 5] [--ftp] [--no-local] [--dir DIR] "
                "[--race N]\n",
                argv[0]);
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    std::string strTemplate = strDir + "/qvbenchfolders-XXXXXX";
    if (!::mkdtemp(strTemplate.data()))
    {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const fs::path temp(strTemplate);

    if (bLocal)
    {
        const fs::path root = temp / "local";
        fs::create_directories(root);
        std::vector<CPeer> peers = {
            {"the walk (CItemFolderRemover, local folder)",
             [](const fs::path& r, const std::vector<std::string>& codes)
             {
                 CLocalFtpConnection connection(CString::FromUtf8(r.string()));
                 return RemoveByWalk(connection, codes);
             }},
            {"rm -r of the same folders (one process)",
             [](const fs::path& r, const std::vector<std::string>& codes)
             { return Run(RmArgs(codes), r / "Qv" / "Resource") == 0; }},
        };
        if (nRace)
            Race("local folder", root, nItems, nRace, nRuns,
                 [&] { return std::make_unique<CLocalFtpConnection>(CString::FromUtf8(root.string())); });
        else
            Compare("local folder", peers, root, nItems, nRuns);
    }

    if (bFtp)
    {
        if (!CFtpTestServer::Available())
        {
            std::printf("\nFTP skipped: %s\n", CFtpTestServer::SkipReason().c_str());
        }
        else
        {
            CFtpTestServer server;
            if (!server.Start())
            {
                std::fprintf(stderr, "FTP server: %s\n", server.LastError().c_str());
                return 1;
            }
            CFtpLogin login;
            login.strHost = server.Host().c_str();
            login.nPort = server.Port();
            const fs::path root = server.RootFolder();
            const std::string strUrl =
                "ftp://anonymous:x@" + server.Host() + ":" + std::to_string(server.Port());
            std::vector<CPeer> peers = {
                {"the walk (CItemFolderRemover, FTP)",
                 [&](const fs::path&, const std::vector<std::string>& codes)
                 {
                     std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(login);
                     return pFtp && RemoveByWalk(*pFtp, codes);
                 }},
                {"plain recursive removal, one libcurl connection",
                 [&](const fs::path&, const std::vector<std::string>& codes)
                 {
                     std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(login);
                     if (!pFtp)
                         return false;
                     pFtp->SetUseMlsd(false); // one listing per folder
                     bool bAll = true;
                     for (const std::string& strCode : codes)
                         bAll = RemoveRecursively(*pFtp, "/Qv/Resource/" + strCode) && bAll;
                     return bAll;
                 }},
            };
            if (HasProgram("lftp"))
                peers.emplace_back("lftp rm -r of the same folders",
                                   [&](const fs::path& r, const std::vector<std::string>& codes)
                                   {
                                       const fs::path script = r.parent_path() / "lftp-commands";
                                       {
                                           std::ofstream out(script);
                                           out << "set cmd:fail-exit yes\nopen " << strUrl
                                               << "\ncd /Qv/Resource\nrm -r";
                                           for (const std::string& strCode : codes)
                                               out << ' ' << strCode;
                                           out << "\nbye\n";
                                       }
                                       return Run({"lftp", "-f", script.string()}, r) == 0;
                                   });
            else
                std::printf("\nlftp is not installed (apt-get install lftp): only the libcurl peer runs\n");
            if (nRace)
            {
                Race("FTP on loopback (pyftpdlib), MLSD", root, nFtpItems, nRace, nRuns,
                     [&]() -> std::unique_ptr<CFtpConnection> { return CCurlFtpConnection::Open(login); });
                Race("FTP on loopback (pyftpdlib), LIST only", root, nFtpItems, nRace, nRuns,
                     [&]() -> std::unique_ptr<CFtpConnection>
                     {
                         std::unique_ptr<CCurlFtpConnection> pFtp = CCurlFtpConnection::Open(login);
                         if (pFtp)
                             pFtp->SetUseMlsd(false);
                         return pFtp;
                     });
            }
            else
                Compare("FTP on loopback (pyftpdlib)", peers, root, nFtpItems, nRuns,
                        [&]
                        {
                            std::vector<int> counts;
                            for (const char* pszCommand : kCountedCommands)
                                counts.push_back(server.CommandCount(pszCommand));
                            return counts;
                        });
        }
    }
    fs::remove_all(temp);
    return 0;
}
