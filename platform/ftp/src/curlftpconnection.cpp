#include "platform/curlftpconnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace
{
size_t AppendText(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    static_cast<std::string*>(pUser)->append(pData, nSize * nCount);
    return nSize * nCount;
}

CURL* Handle(void* p)
{
    return static_cast<CURL*>(p);
}

class CCommandList
{
public:
    explicit CCommandList(const std::vector<std::string>& commands)
    {
        for (const std::string& command : commands)
            m_pList = curl_slist_append(m_pList, command.c_str());
    }
    ~CCommandList() { curl_slist_free_all(m_pList); }
    curl_slist* Get() const { return m_pList; }

private:
    curl_slist* m_pList = nullptr;
};

// The user goes into the address only for .netrc: libcurl matches its entries by the user of the
// address, not by the one given as an option.
std::string ServerUrl(CURL* pCurl, const CFtpLogin& login, bool bUserInAddress)
{
    const std::string strHost = login.strHost.ToStdString();
    const bool bIpv6 = strHost.find(':') != std::string::npos;
    std::string strUser;
    if (bUserInAddress && !login.strUser.IsEmpty())
    {
        const std::string strUtf8 = login.strUser.ToUtf8();
        char* pszEscaped = curl_easy_escape(pCurl, strUtf8.c_str(), static_cast<int>(strUtf8.size()));
        strUser = std::string(pszEscaped ? pszEscaped : "") + "@";
        curl_free(pszEscaped);
    }
    return "ftp://" + strUser + (bIpv6 ? "[" + strHost + "]" : strHost) + ":" + std::to_string(login.nPort) +
           "/";
}

// The server did not answer at all, or went away: another request would wait as long again.
bool IsNoAnswer(CURLcode result)
{
    switch (result)
    {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return true;
    default:
        return false;
    }
}

// Asked at every login: UTF-8 names, and MLSD's "unique" fact beside the usual ones (pyftpdlib,
// for one, leaves it out unless asked). A server that knows neither refuses, which is fine.
std::vector<std::string> SessionCommands()
{
    return {"*OPTS UTF8 ON", "*OPTS MLST type;size;modify;unique;"};
}

// The FEAT reply lists one feature per line, each indented by a space: " MLST type*;size*;".
bool OffersMlst(const std::string& strReplies)
{
    size_t nPos = 0;
    while ((nPos = strReplies.find("\n", nPos)) != std::string::npos)
    {
        ++nPos;
        if (strReplies.compare(nPos, 5, " MLST") == 0 || strReplies.compare(nPos, 5, " mlst") == 0)
            return true;
    }
    return false;
}
} // namespace

// A command sent as "*COMMAND" does not end the request when the server refuses it, so libcurl
// keeps the session (a refused command otherwise makes it drop the connection and log in again
// for the next one). The reply to that command is picked out of the exchange here.
struct CFtpReplyWatch
{
    std::string strCommand;
    bool bSent = false;
    int nReply = 0;
};

namespace
{
int AnswerOf(const char* pText, size_t nSize)
{
    // The last line of a reply is "ddd text"; "ddd-text" lines continue it.
    if (nSize < 4 || pText[3] != ' ')
        return 0;
    for (int i = 0; i < 3; ++i)
        if (pText[i] < '0' || pText[i] > '9')
            return 0;
    return (pText[0] - '0') * 100 + (pText[1] - '0') * 10 + (pText[2] - '0');
}

int OnExchange(CURL*, curl_infotype type, char* pText, size_t nSize, void* pUser)
{
    CFtpReplyWatch* pWatch = static_cast<CFtpReplyWatch*>(pUser);
    if (pWatch->strCommand.empty() || pWatch->nReply != 0)
        return 0;
    const std::string_view text(pText, nSize);
    if (type == CURLINFO_HEADER_OUT && !pWatch->bSent)
        pWatch->bSent = text.substr(0, pWatch->strCommand.size()) == pWatch->strCommand;
    else if (type == CURLINFO_HEADER_IN && pWatch->bSent)
        pWatch->nReply = AnswerOf(pText, nSize);
    return 0;
}
} // namespace

namespace
{
bool HasPasswordInEnvironment(const CFtpLogin& login)
{
    return !login.strPasswordVariable.IsEmpty() && std::getenv(login.strPasswordVariable.GetString());
}

// A refused login without a password in the environment: the password was looked for in .netrc
// only, so both places are named.
CString MissingPasswordHint(const CFtpLogin& login)
{
    const CString strVariable =
        login.strPasswordVariable.IsEmpty() ? CString("QVPDM_FTP_PASSWORD") : login.strPasswordVariable;
    const CString strNetrc = login.strNetrcFile.IsEmpty() ? CString("~/.netrc") : login.strNetrcFile;
    CString strHint = CString("没有密码: 环境变量 ") + strVariable + " 未设置, " + strNetrc +
                      " 中也没有 machine " + login.strHost;
    if (!login.strUser.IsEmpty())
        strHint += CString(" login ") + login.strUser;
    return strHint + " 的条目";
}

// Why a TLS login failed, in the user's words; empty for other failures.
CString TlsFailureText(int nResult, const CFtpLogin& login)
{
    switch (static_cast<CURLcode>(nResult))
    {
    case CURLE_USE_SSL_FAILED:
        return "文件服务器不支持 TLS 加密 (AUTH TLS 被拒绝); 设置要求加密, 因此没有发送用户名和密码";
    case CURLE_PEER_FAILED_VERIFICATION:
        return CString("文件服务器的证书未通过验证, 没有登录") +
               (login.strCaFile.IsEmpty() ? CString("; 服务器使用自签名证书时请在 证书= 中给出其 CA 文件")
                                          : CString(" (CA 文件 ") + login.strCaFile + ")");
    case CURLE_SSL_CACERT_BADFILE:
        return CString("不能读取 CA 文件 ") + login.strCaFile;
    case CURLE_SSL_CONNECT_ERROR:
        return "与文件服务器的 TLS 握手失败, 没有登录";
    default:
        return {};
    }
}

// The server's last reply line ("530 ..."), for a refused login: it says why (a server that
// requires TLS says so there). Replies never hold the password.
CString LastReply(const std::string& strReplies)
{
    std::string strLine;
    size_t nEnd = strReplies.find_last_not_of("\r\n");
    if (nEnd == std::string::npos)
        return {};
    const size_t nStart = strReplies.find_last_of('\n', nEnd);
    strLine = strReplies.substr(nStart == std::string::npos ? 0 : nStart + 1,
                                nEnd + 1 - (nStart == std::string::npos ? 0 : nStart + 1));
    for (char& c : strLine)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return strLine.empty() ? CString() : CString(" (服务器答复: ") + CString::FromUtf8(strLine) + ")";
}
} // namespace

std::unique_ptr<CCurlFtpConnection> CCurlFtpConnection::Open(const CFtpLogin& login, CString* pstrError)
{
    std::unique_ptr<CCurlFtpConnection> pConnection(new CCurlFtpConnection);
    if (pConnection->Connect(login))
        return pConnection;
    if (pstrError)
        *pstrError = pConnection->GetLastErrorText();
    return nullptr;
}

CCurlFtpConnection::~CCurlFtpConnection()
{
    DoClose();
}

bool CCurlFtpConnection::Connect(const CFtpLogin& login)
{
    static std::once_flag s_global;
    std::call_once(s_global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_pCurl = curl_easy_init();
    if (!m_pCurl)
        return Fail("不能建立传输 (libcurl 没有给出句柄)");
    m_error.assign(CURL_ERROR_SIZE, '\0');
    CURL* pCurl = Handle(m_pCurl);
    m_pWatch = std::make_unique<CFtpReplyWatch>();
    curl_easy_setopt(pCurl, CURLOPT_DEBUGFUNCTION, OnExchange);
    curl_easy_setopt(pCurl, CURLOPT_DEBUGDATA, m_pWatch.get());
    curl_easy_setopt(pCurl, CURLOPT_VERBOSE, 1L); // feeds OnExchange; nothing is printed
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, m_error.data());
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(login.nTimeoutSeconds));
    curl_easy_setopt(pCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(login.nTimeoutSeconds));
    // A stalled listing ends instead of blocking the user-interface thread for ever.
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(login.nTimeoutSeconds));
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, AppendText);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &m_strBody);
    curl_easy_setopt(pCurl, CURLOPT_HEADERFUNCTION, AppendText);
    curl_easy_setopt(pCurl, CURLOPT_HEADERDATA, &m_strReplies);
    // Transfers name the file by its whole path (STOR /a/b/c), never by changes of folder.
    curl_easy_setopt(pCurl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    if (login.bRequireTls)
    {
        // Verification stays libcurl's default (peer and host name); only the trusted CA can change.
        curl_easy_setopt(pCurl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(pCurl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        if (!login.strCaFile.IsEmpty())
            curl_easy_setopt(pCurl, CURLOPT_CAINFO, login.strCaFile.ToUtf8().c_str());
    }
    SetLogin(login);
    // Log in, ask for UTF-8 names (servers that always use them refuse, which is fine) and learn
    // whether folders can be listed in the machine-readable form.
    std::vector<std::string> commands = SessionCommands();
    commands.push_back("*FEAT");
    if (!Perform(commands, nullptr))
    {
        DoClose();
        const CString strTls = TlsFailureText(m_nLastResult, login);
        if (!strTls.IsEmpty())
            return Fail(strTls + " (" + GetLastErrorText() + ")");
        if (m_nLastResult == CURLE_LOGIN_DENIED && !HasPasswordInEnvironment(login))
            return Fail(GetLastErrorText() + " (" + MissingPasswordHint(login) + ")");
        if (m_nLastResult == CURLE_LOGIN_DENIED)
            return Fail(GetLastErrorText() + LastReply(m_strReplies));
        return false;
    }
    m_bMlsd = OffersMlst(m_strReplies);
    return true;
}

void CCurlFtpConnection::SetLogin(const CFtpLogin& login)
{
    CURL* pCurl = Handle(m_pCurl);
    const char* pszPassword =
        login.strPasswordVariable.IsEmpty() ? nullptr : std::getenv(login.strPasswordVariable.GetString());
    if (pszPassword)
    {
        m_strUrl = ServerUrl(pCurl, login, false);
        curl_easy_setopt(pCurl, CURLOPT_URL, m_strUrl.c_str());
        if (!login.strUser.IsEmpty())
            curl_easy_setopt(pCurl, CURLOPT_USERNAME, login.strUser.ToUtf8().c_str());
        // libcurl keeps its own copy for logging in again; we keep none.
        curl_easy_setopt(pCurl, CURLOPT_PASSWORD, pszPassword);
        return;
    }
    // No password in the environment: libcurl looks for the host (and user) in .netrc.
    m_strUrl = ServerUrl(pCurl, login, true);
    curl_easy_setopt(pCurl, CURLOPT_URL, m_strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    if (!login.strNetrcFile.IsEmpty())
        curl_easy_setopt(pCurl, CURLOPT_NETRC_FILE, login.strNetrcFile.ToUtf8().c_str());
}

bool CCurlFtpConnection::Perform(std::vector<std::string> commands, const std::string* pListCommand)
{
    if (!m_pCurl)
        return Fail("与文件服务器的连接已关闭");
    // After a failure libcurl may have dropped the session; a new one needs its options asked again.
    if (m_bFreshSession)
    {
        const std::vector<std::string> session = SessionCommands();
        commands.insert(commands.begin(), session.begin(), session.end());
    }
    CCommandList list(commands);
    CURL* pCurl = Handle(m_pCurl);
    curl_easy_setopt(pCurl, CURLOPT_QUOTE, list.Get());
    curl_easy_setopt(pCurl, CURLOPT_NOBODY, pListCommand ? 0L : 1L);
    curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, pListCommand ? pListCommand->c_str() : nullptr);
    m_strBody.clear();
    m_strReplies.clear();
    m_error[0] = '\0';
    const CURLcode result = curl_easy_perform(pCurl);
    m_nLastResult = result;
    curl_easy_setopt(pCurl, CURLOPT_QUOTE, nullptr); // the list goes away with this call
    m_bFreshSession = result != CURLE_OK;
    if (result == CURLE_OK)
        return true;
    const std::string strDetail = m_error[0] ? m_error.data() : curl_easy_strerror(result);
    return FailOn(result, CString::FromUtf8(strDetail));
}

bool CCurlFtpConnection::FailOn(int nResult, const CString& strError)
{
    return IsNoAnswer(static_cast<CURLcode>(nResult)) ? FailNoAnswer(strError) : Fail(strError);
}

bool CCurlFtpConnection::Command(const std::string& strCommand)
{
    *m_pWatch = CFtpReplyWatch{strCommand};
    const bool bPerformed = Perform({"*" + strCommand}, nullptr);
    const int nReply = m_pWatch->nReply;
    *m_pWatch = CFtpReplyWatch{};
    if (!bPerformed)
        return false;
    if (nReply >= 200 && nReply < 300)
        return true;
    const std::string strReply = nReply ? std::to_string(nReply) : gbk::ToUtf8("没有应答");
    return Fail(CString::FromUtf8(gbk::ToUtf8("文件服务器拒绝了命令 ") +
                                  strCommand.substr(0, strCommand.find(' ')) + ": " + strReply));
}

bool CCurlFtpConnection::DoEnter(const std::string& strPath)
{
    return Command("CWD " + strPath);
}

bool CCurlFtpConnection::DoRemoveFile(const std::string& strPath)
{
    return Command("DELE " + strPath);
}

bool CCurlFtpConnection::DoFileSize(const std::string& strPath, long long& nSize)
{
    // Sizes are told in binary mode only by many servers.
    if (!Perform({"TYPE I", "SIZE " + strPath}, nullptr))
        return false;
    for (size_t nAt = m_strReplies.rfind("213 "); nAt != std::string::npos;)
    {
        if (nAt == 0 || m_strReplies[nAt - 1] == '\n')
        {
            nSize = std::atoll(m_strReplies.c_str() + nAt + 4);
            return true;
        }
        nAt = nAt == 0 ? std::string::npos : m_strReplies.rfind("213 ", nAt - 1);
    }
    return Fail("the server told no size: " + CString::FromUtf8(strPath));
}

bool CCurlFtpConnection::DoRemoveFolder(const std::string& strPath)
{
    return Command("RMD " + strPath);
}

bool CCurlFtpConnection::DoList(const std::string& strPath, std::vector<CFtpListingEntry>& entries)
{
    if (!m_bMlsd)
        return ListWithList(strPath, entries);
    const std::string strMlsd = "MLSD " + strPath;
    if (!Perform({}, &strMlsd))
        return false;
    entries = CFtpListingParser::ParseMlsd(m_strBody);
    return MarkLinks(strPath, entries);
}

// Some servers (pyftpdlib among them) take MLSD's facts from what a link points to and show a
// link to a folder as "dir"; their LIST shows it as the link it is. A "dir" that LIST does not
// show as a folder is taken for a link: never entered, at worst left and reported.
bool CCurlFtpConnection::MarkLinks(const std::string& strPath, std::vector<CFtpListingEntry>& entries)
{
    const bool bAnyFolder =
        std::any_of(entries.begin(), entries.end(), [](const CFtpListingEntry& e) { return e.bDirectory; });
    if (!bAnyFolder)
        return true;
    std::vector<CFtpListingEntry> listed;
    if (!ListWithList(strPath, listed))
        return false;
    std::unordered_map<std::string, bool> folders;
    for (const CFtpListingEntry& entry : listed)
        folders[entry.strName] = entry.bDirectory && !entry.bLink;
    for (CFtpListingEntry& entry : entries)
    {
        if (!entry.bDirectory)
            continue;
        const auto it = folders.find(entry.strName);
        if (it != folders.end() && it->second)
            continue;
        entry.bDirectory = false;
        entry.bLink = true;
    }
    return true;
}

bool CCurlFtpConnection::ListWithList(const std::string& strPath, std::vector<CFtpListingEntry>& entries)
{
    // Many servers leave names starting with a dot out of a plain LIST, and a folder holding one
    // could not be emptied; "-a" shows them where it is understood.
    const std::string strListAll = "LIST -a " + strPath;
    const std::string strList = "LIST " + strPath;
    const bool bTriedAll = m_bListAll;
    if (!(bTriedAll && Perform({}, &strListAll)))
    {
        // A server that did not answer "-a" would not answer the plain form either.
        if ((bTriedAll && HasLostContact()) || !Perform({}, &strList))
            return false;
        m_bListAll = false; // refused while the plain form works
    }
    entries = CFtpListingParser::ParseList(m_strBody);
    return true;
}

bool CCurlFtpConnection::DoMakeFolder(const std::string& strPath)
{
    return Command("MKD " + strPath);
}

// RNFR's 350 lets the RNTO follow; a refused RNFR ends the request before it.
bool CCurlFtpConnection::DoRename(const std::string& strFrom, const std::string& strTo)
{
    const std::string strCommand = "RNTO " + strTo;
    *m_pWatch = CFtpReplyWatch{strCommand};
    const bool bPerformed = Perform({"RNFR " + strFrom, "*" + strCommand}, nullptr);
    const int nReply = m_pWatch->nReply;
    *m_pWatch = CFtpReplyWatch{};
    if (!bPerformed)
        return false;
    if (nReply >= 200 && nReply < 300)
        return true;
    return Fail(CString::FromUtf8("the server refused: RNTO: " +
                                  (nReply ? std::to_string(nReply) : std::string("no reply"))));
}

namespace
{
struct CTransferState
{
    std::FILE* pLocal;
    const FtpProgress* pProgress;
    long long nSize;
    bool bUpload;
    bool bStopped = false;
    bool bLocalFailed = false;
};

size_t ReadLocal(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pState = static_cast<CTransferState*>(pUser);
    const size_t nRead = std::fread(pData, 1, nSize * nCount, pState->pLocal);
    if (nRead == 0 && std::ferror(pState->pLocal))
    {
        pState->bLocalFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return nRead;
}

size_t WriteLocal(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pState = static_cast<CTransferState*>(pUser);
    const size_t nWritten = std::fwrite(pData, 1, nSize * nCount, pState->pLocal);
    if (nWritten != nSize * nCount)
        pState->bLocalFailed = true;
    return nWritten;
}

int OnProgress(void* pUser, curl_off_t nDownTotal, curl_off_t nDownNow, curl_off_t, curl_off_t nUpNow)
{
    auto* pState = static_cast<CTransferState*>(pUser);
    if (!*pState->pProgress)
        return 0;
    const long long nDone = pState->bUpload ? nUpNow : nDownNow;
    const long long nTotal = pState->bUpload ? pState->nSize : nDownTotal;
    if ((*pState->pProgress)(nDone, nTotal))
        return 0;
    pState->bStopped = true;
    return 1;
}

// Each part of the path escaped on its own; "%2F" makes libcurl send the path from the root.
std::string FileUrl(CURL* pCurl, const std::string& strBase, const std::string& strPath)
{
    std::string strUrl = strBase + "%2F";
    size_t nStart = 1;
    while (nStart <= strPath.size())
    {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        const std::string strPart = strPath.substr(nStart, nEnd - nStart);
        char* pszEscaped = curl_easy_escape(pCurl, strPart.c_str(), static_cast<int>(strPart.size()));
        strUrl += (nStart > 1 ? "/" : "") + std::string(pszEscaped ? pszEscaped : "");
        curl_free(pszEscaped);
        nStart = nEnd + 1;
    }
    return strUrl;
}
} // namespace

bool CCurlFtpConnection::Transfer(const std::string& strPath, std::FILE* pLocal, long long nSize,
                                  bool bUpload, const FtpProgress& progress)
{
    if (!m_pCurl)
        return Fail("与文件服务器的连接已关闭");
    CURL* pCurl = Handle(m_pCurl);
    CTransferState state{pLocal, &progress, nSize, bUpload};
    CCommandList quote(m_bFreshSession ? SessionCommands() : std::vector<std::string>{});
    curl_easy_setopt(pCurl, CURLOPT_URL, FileUrl(pCurl, m_strUrl, strPath).c_str());
    curl_easy_setopt(pCurl, CURLOPT_QUOTE, quote.Get());
    curl_easy_setopt(pCurl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, nullptr);
    if (bUpload)
    {
        curl_easy_setopt(pCurl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, ReadLocal);
        curl_easy_setopt(pCurl, CURLOPT_READDATA, &state);
        curl_easy_setopt(pCurl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(nSize));
    }
    else
    {
        curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, WriteLocal);
        curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &state);
    }
    curl_easy_setopt(pCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFODATA, &state);
    m_strReplies.clear();
    m_error[0] = '\0';
    const CURLcode result = curl_easy_perform(pCurl);
    // Back to the state every other request expects.
    curl_easy_setopt(pCurl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(pCurl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, AppendText);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &m_strBody);
    curl_easy_setopt(pCurl, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(pCurl, CURLOPT_URL, m_strUrl.c_str());
    m_bFreshSession = result != CURLE_OK;
    if (result == CURLE_OK)
        return true;
    if (state.bStopped)
        return Fail("stopped");
    if (state.bLocalFailed)
        return Fail("本机的文件不能读取或写入");
    const std::string strDetail = m_error[0] ? m_error.data() : curl_easy_strerror(result);
    return FailOn(result, CString::FromUtf8(strDetail));
}

bool CCurlFtpConnection::DoPutFile(std::FILE* pLocal, long long nSize, const std::string& strPath,
                                   const FtpProgress& progress)
{
    if (Transfer(strPath, pLocal, nSize, true, progress))
        return true;
    // What arrived of the file goes; the reason stays the upload's.
    const CString strError = GetLastErrorText();
    DoRemoveFile(strPath);
    return Fail(strError);
}

bool CCurlFtpConnection::DoGetFile(const std::string& strPath, std::FILE* pLocal, const FtpProgress& progress)
{
    return Transfer(strPath, pLocal, 0, false, progress);
}

void CCurlFtpConnection::DoClose()
{
    if (!m_pCurl)
        return;
    curl_easy_cleanup(Handle(m_pCurl));
    m_pCurl = nullptr;
}
