// Two clients racing on one installation: each a viewclient process (the real module, driven over
// its standard input), the installation they share set up with a small tree, and the counts of what
// a lost race leaves behind.
#pragma once

#include "testsupport/testinstallation.h"

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

// What a client printed: whether it saved, and the messages its user saw.
struct CClientResult
{
    bool bFinished = false;
    bool bSaved = false;
    std::vector<std::string> boxes; // UTF-8
    std::string strTrouble;         // why the client did not finish
    std::vector<std::string> made;  // "<number> <file name>" of each item newdoc made
    bool Shows(const char* pszGbk) const;
};

class CViewClient
{
public:
    // Arguments of viewclient as GBK texts; starts it at once.
    explicit CViewClient(const std::vector<CString>& args);
    ~CViewClient();
    CViewClient(const CViewClient&) = delete;
    CViewClient& operator=(const CViewClient&) = delete;

    // Reads lines until one equals strWord; false on a timeout or an ended client.
    bool WaitFor(const std::string& strWord, int nTimeoutMs = 60000);
    void Go();
    // Goes on through its questions ("relisted": press OK again) until its result.
    CClientResult Finish(int nTimeoutMs = 60000);
    bool HasEnded() const { return m_bEnded; }
    // kill -9, as a crash or a user's kill would end it.
    void Kill();

private:
    bool ReadLine(std::string& strLine, int nTimeoutMs);

    pid_t m_pid = 0;
    int m_nIn = -1;
    int m_nOut = -1;
    std::string m_strBuffer;
    bool m_bEnded = false;
    CClientResult m_result;
};

// The view of the races and its items: X at the top, B0 below it, C below B0; B0 and C each have a
// document and a folder with its file "doc". Every label is ASCII so that paths read plainly.
struct CRaceTree
{
    static constexpr const char* kView = "设计视图";
    CString strX, strB0, strC; // their UpCodes
    // Makes it in a fresh installation with the current user's rights; false when a step failed.
    bool Build(CTestInstallation& inst);
};

// What a race can leave behind.
struct CLeftovers
{
    long long nOrphanRows = 0;      // rows whose parent row is missing
    long long nLostDocuments = 0;   // document rows whose item is gone
    long long nStrayFolders = 0;    // item folders no row names and no removal record
    long long nPendingRemovals = 0; // folders still recorded as due
    bool None() const { return !nOrphanRows && !nLostDocuments && !nStrayFolders && !nPendingRemovals; }
    std::string Describe() const;
};
CLeftovers CountLeftovers(CTestInstallation& inst);

// PostgreSQL sessions of the installation's database that wait for a lock.
long long WaitingSessions(CTestInstallation& inst);
// Those of them that wait for a whole table (a lock such as the races' own), not for rows.
long long SessionsWaitingForTables(CTestInstallation& inst);
// Waits until at least n sessions wait for a lock; false after the timeout.
bool WaitForWaitingSessions(CTestInstallation& inst, long long n, int nTimeoutMs = 20000);

// A file to attach, in the installation's folder.
std::string MakeLocalFile(CTestInstallation& inst, const std::string& strName);

// One race: two clients' commands, the lock that holds the first inside its transaction on
// PostgreSQL, and what must come of it when the first gets there first.
struct CRaceCase
{
    const char* pszName;
    std::vector<CString> first;
    std::vector<CString> second;
    const char* pszLock;
    bool bSecondSaved;
    const char* pszSecondTold; // part of the second client's message, or null
    // Rows that must exist afterwards (path, label), and rows that must not.
    std::vector<std::pair<CString, CString>> present;
    std::vector<std::pair<CString, CString>> absent;
    // Document rows of B0 (by its number) afterwards, its file "doc" staying with them; -1: unchecked.
    int nB0Documents = -1;
};
// Test names print the race by its name.
inline void PrintTo(const CRaceCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}
// Every race the tests and the counting tool run, on the tree of CRaceTree.
std::vector<CRaceCase> RaceCases();
// Whether the client's window lists what it acts on before the race ("listed", then a line).
inline bool ListsBeforeTheRace(const std::vector<CString>& args)
{
    return args[0] == "delete" || args[0] == "remove";
}
// The arguments of a case's client, with the file an attachment takes made in the installation.
std::vector<CString> ClientArgs(CTestInstallation& inst, std::vector<CString> args);
