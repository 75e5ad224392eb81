// ADO-style database access over Qt SQL: counted connections, forward-only read-only recordsets,
// _variant_t values and _com_error exceptions. Texts are GBK on this side and UTF-8 in the database.
#pragma once

#include "platform/cstring.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

// A statement: text with '?' placeholders plus the values bound to them, in order.
// Values are never pasted into the text.
struct CSqlStatement
{
    CString strText;
    std::vector<CString> values;

    CSqlStatement() = default;
    CSqlStatement(const CString& text, std::vector<CString> bound = {})
        : strText(text), values(std::move(bound))
    {
    }
};

// Value of one field. A database NULL is VT_NULL and reads as empty text.
enum VARENUM
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I8 = 20,
    VT_R8 = 5,
    VT_BSTR = 8,
};

class _variant_t
{
public:
    _variant_t() : vt(VT_EMPTY) {}
    _variant_t(const CString& s) : vt(VT_BSTR), m_str(s) {}
    _variant_t(const char* psz) : vt(VT_BSTR), m_str(psz) {}
    _variant_t(long long n) : vt(VT_I8), m_n(n) {}
    _variant_t(int n) : vt(VT_I8), m_n(n) {}
    _variant_t(double d) : vt(VT_R8), m_d(d) {}
    static _variant_t Null()
    {
        _variant_t v;
        v.vt = VT_NULL;
        return v;
    }

    bool IsNull() const { return vt == VT_NULL || vt == VT_EMPTY; }
    // Text form: null and empty give "", integers in decimal, reals with up to 15 significant digits.
    CString ToText() const;
    long long ToInt64() const; // text is read as a decimal number (0 if none)
    double ToDouble() const;
    operator CString() const { return ToText(); }

    VARENUM vt;

private:
    CString m_str;
    long long m_n = 0;
    double m_d = 0.0;
};

// Raised by every failing call of the connection or the recordset.
class _com_error : public std::exception
{
public:
    explicit _com_error(const CString& description, const CString& source = CString(), long hr = -2147467259L)
        : m_strDescription(description), m_strSource(source), m_hr(hr)
    {
    }
    long Error() const { return m_hr; }
    const CString& Description() const { return m_strDescription; } // GBK, from the driver
    const CString& Source() const { return m_strSource; }           // the failing statement's text, if any
    const char* ErrorMessage() const { return m_strDescription.GetString(); }
    const char* what() const noexcept override { return m_strDescription.GetString(); }
    // The server's five-character SQLSTATE when it sent one (PostgreSQL), else empty.
    const CString& SqlState() const { return m_strSqlState; }
    void SetSqlState(const CString& strSqlState) { m_strSqlState = strSqlState; }

private:
    CString m_strDescription;
    CString m_strSource;
    long m_hr;
    CString m_strSqlState;
};

// Intrusive counted pointer as ADO's smart pointers behave: copying adds a reference, Release()
// drops this pointer's reference and leaves it null.
template <class T> class CAdoPtr
{
public:
    CAdoPtr() = default;
    CAdoPtr(std::nullptr_t) {}
    explicit CAdoPtr(T* p) : m_p(p) {} // takes over the first reference
    CAdoPtr(const CAdoPtr& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CAdoPtr(CAdoPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~CAdoPtr() { Release(); }
    CAdoPtr& operator=(const CAdoPtr& o)
    {
        CAdoPtr copy(o);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    CAdoPtr& operator=(CAdoPtr&& o) noexcept
    {
        CAdoPtr moved(std::move(o));
        std::swap(m_p, moved.m_p);
        return *this;
    }
    CAdoPtr& operator=(std::nullptr_t)
    {
        Release();
        return *this;
    }
    void Release()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->Release();
    }
    T* operator->() const;
    T* GetInterfacePtr() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

enum CursorTypeEnum
{
    adOpenForwardOnly = 0
};
enum LockTypeEnum
{
    adLockReadOnly = 1
};
enum CommandTypeEnum
{
    adCmdUnspecified = -1
};
enum ObjectStateEnum
{
    adStateClosed = 0,
    adStateOpen = 1
};

// Which database engine a connection talks to.
enum class CAdoDriver
{
    Sqlite,
    Postgres
};

// Where to connect. For PostgreSQL no password is held here: libpq takes it from its own
// password file (~/.pgpass, PGPASSFILE) or the environment (PGPASSWORD) when the server asks.
struct CAdoConnectInfo
{
    CAdoDriver driver = CAdoDriver::Sqlite;
    CString strSqliteFile; // full path (GBK); must exist, it is never created by Open
    CString strHost;       // host name, address, or a socket folder starting with '/'
    int nPort = 5432;
    CString strDatabase;
    CString strUser;
    bool bCreateSqliteFile = false; // only for the administration tool creating a new database
};

class ADOConnection
{
public:
    static CAdoPtr<ADOConnection> Create();

    void Open(const CAdoConnectInfo& info); // throws _com_error
    void Close();
    long GetState() const; // adStateOpen or adStateClosed
    CAdoDriver GetDriver() const;

    // Runs a statement that returns no rows; the number of rows it changed. Throws _com_error.
    long Execute(const CSqlStatement& statement);
    // Prepares strText once and runs it for every set of values that fill() supplies, until fill()
    // returns false (bulk loading). The number of runs. Throws _com_error.
    long ExecuteMany(const CString& strText, const std::function<bool(std::vector<CString>& values)>& fill);
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();

    // PostgreSQL: onNotify runs from the event loop (a socket notifier on the connection) for every
    // NOTIFY on the channel that reaches this session, its own included; after the session was
    // opened again the channel is listened to again. One channel per connection; several listeners
    // (views sharing the connection) each hear every notification. The listener's number (above 0),
    // 0 on SQLite or when LISTEN fails.
    int Listen(const CString& strChannel, std::function<void()> onNotify);
    // The listener stops; the channel is no longer listened to when it was the last.
    void StopListening(int nListener);
    // SQLite: PRAGMA data_version, which changes when another connection committed; -1 otherwise
    // or on failure.
    long long DataVersion();

    void AddRef();
    void Release();

    struct Impl;
    Impl* GetImpl() const { return m_pImpl; }

private:
    ADOConnection();
    ~ADOConnection();
    Impl* m_pImpl;
    int m_nRef = 1;
};

// Forward-only, read-only rows of one statement, fetched from the driver one at a time.
class ADORecordset
{
public:
    static CAdoPtr<ADORecordset> Create();

    // Runs the statement on the connection; throws _com_error (the recordset stays closed).
    void Open(const CSqlStatement& source, const CAdoPtr<ADOConnection>& connection,
              CursorTypeEnum cursor = adOpenForwardOnly, LockTypeEnum lock = adLockReadOnly,
              long options = adCmdUnspecified);
    bool IsEOF() const; // true past the last row, and on a closed recordset
    bool adoEOF() const { return IsEOF(); }
    void MoveNext(); // throws _com_error when the driver fails or the recordset is not open
    void Close();
    long GetState() const;

    int GetFieldCount() const;
    CString GetFieldName(int index) const;
    // Value of the current row's field by name (ignoring letter case) or position. Throws
    // _com_error for an unknown field or when there is no current row.
    _variant_t GetCollect(const char* name) const;
    _variant_t GetCollect(int index) const;
    // Same as GetCollect(...).ToText(), without building the variant.
    CString GetText(const char* name) const;
    CString GetText(int index) const;

    void AddRef();
    void Release();

    struct Impl;

private:
    ADORecordset();
    ~ADORecordset();
    int FieldIndex(const char* name) const;
    Impl* m_pImpl;
    int m_nRef = 1;
};

template <class T> T* CAdoPtr<T>::operator->() const
{
    if (!m_p)
        throw _com_error("Null ADO object pointer");
    return m_p;
}

using _ConnectionPtr = CAdoPtr<ADOConnection>;
using _RecordsetPtr = CAdoPtr<ADORecordset>;

// How many statements the process has run so far (reads and writes); the cost of an operation in
// round trips is the difference before and after it.
long AdoStatementsRun();

// A statement waits a few seconds for a SQLite database that another program holds locked. The
// observer hears when such a wait starts (true) and ends (false), so that a user interface can
// show a wait cursor and say what is happening meanwhile. One observer per process; null for none.
using AdoBusyObserver = void (*)(bool bWaiting);
void AdoSetBusyObserver(AdoBusyObserver observer);
void AdoNotifyBusyWait(bool bWaiting);

// Text of a field value as the system reads every field: null gives empty text.
CString AdoVariantToText(const _variant_t& value);
