/*
 * Reads a statement's rows forward only, from a native SQLite statement when the connection has a
 * SQLite handle and from a QSqlQuery otherwise. Open runs the statement and stops on the first
 * row, MoveNext steps on, and GetCollect and GetText read the current row. At most one of pQuery
 * and pSqlite is set, and the row functions branch on pSqlite. Open and the destructor both go
 * through Close.
 */
#include "platform/ado.h"

#include "adoimpl.h"
#include "adotext.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

#include <memory>

using adotext::FromQString;

ADORecordset::ADORecordset() : m_pImpl(new Impl) {}

ADORecordset::~ADORecordset()
{
    Close();
    delete m_pImpl;
}

CAdoPtr<ADORecordset> ADORecordset::Create()
{
    return CAdoPtr<ADORecordset>(new ADORecordset);
}

void ADORecordset::AddRef()
{
    ++m_nRef;
}

// The last reference deletes the object, so a caller must not touch it after its own Release.
void ADORecordset::Release()
{
    if (--m_nRef == 0)
        delete this;
}

static void OpenSqliteRows(ADORecordset::Impl& impl, sqlite3* pDb, const CSqlStatement& source)
{
    AdoCountStatement();
    auto pStatement = std::make_unique<adosqlite::CStatement>(pDb, source.strText);
    pStatement->Bind(source.values);
    // The first step runs the statement, so its errors come out of Open, and the recordset already
    // stands on its first row.
    const bool bRow = pStatement->Step();
    impl.strSource = source.strText;
    impl.fieldNames.clear();
    for (int i = 0; i < pStatement->ColumnCount(); ++i)
        impl.fieldNames.push_back(pStatement->ColumnName(i));
    // Ownership moves only after the calls that can throw; until then the unique_ptr finalizes the
    // statement and the recordset stays closed.
    impl.pSqlite = pStatement.release();
    impl.bOpen = true;
    impl.bEOF = !bRow;
}

void ADORecordset::Open(const CSqlStatement& source, const CAdoPtr<ADOConnection>& connection, CursorTypeEnum,
                        LockTypeEnum, long)
{
    // Closing first means that a failed Open leaves a closed recordset, not the previous rows.
    Close();
    if (!connection)
        throw _com_error("No connection for the recordset", source.strText);
    ADOConnection::Impl* pConnection = connection.GetInterfacePtr()->GetImpl();
    // Must come before pSqlite is read: it throws on a closed connection and may open a dropped
    // one again.
    QSqlDatabase& db = pConnection->OpenDatabase(source.strText);
    if (pConnection->pSqlite)
    {
        OpenSqliteRows(*m_pImpl, pConnection->pSqlite, source);
        m_pImpl->pConnection = connection;
        return;
    }
    auto* pQuery = new QSqlQuery(db);
    // Rows come from the driver one at a time; nothing is cached on the Qt side.
    pQuery->setForwardOnly(true);
    try
    {
        if (!AdoExec(*pQuery, source))
            throw AdoError(pQuery->lastError(), source.strText);
    }
    catch (...)
    {
        // The query does not belong to m_pImpl yet, so Close would not free it.
        delete pQuery;
        throw;
    }
    m_pImpl->pConnection = connection;
    m_pImpl->pQuery = pQuery;
    m_pImpl->strSource = source.strText;
    const QSqlRecord record = pQuery->record();
    m_pImpl->fieldNames.clear();
    for (int i = 0; i < record.count(); ++i)
        m_pImpl->fieldNames.push_back(FromQString(record.fieldName(i)));
    m_pImpl->bOpen = true;
    // MoveNext returns at once when bEOF is set, so it is cleared to let the call below fetch the
    // first row; an empty result sets it again.
    m_pImpl->bEOF = false;
    MoveNext();
}


// A closed recordset counts as at its end, so a loop on IsEOF stops without a separate check.
bool ADORecordset::IsEOF() const
{
    return !m_pImpl->bOpen || m_pImpl->bEOF;
}

void ADORecordset::MoveNext()
{
    if (!m_pImpl->bOpen)
        throw _com_error("The recordset is not open");
    // Stepping a finished SQLite statement again could run it from the start, so the end is final
    // until the next Open.
    if (m_pImpl->bEOF)
        return;
    if (m_pImpl->pSqlite)
    {
        try
        {
            m_pImpl->bEOF = !m_pImpl->pSqlite->Step();
        }
        catch (...)
        {
            // After a failed step there is no row to read: the getters then throw instead of
            // reading a stale one.
            m_pImpl->bEOF = true;
            throw;
        }
        return;
    }
    if (m_pImpl->pQuery->next())
        return;
    m_pImpl->bEOF = true;
    // next() gives false both at the end and on a failure; only the error tells them apart.
    const QSqlError error = m_pImpl->pQuery->lastError();
    if (error.isValid())
        throw AdoError(error, m_pImpl->strSource);
}

// The query and the statement go before the connection reference, which may be the last one
// keeping their database open. Calling it twice is harmless, as the pointers are null by then.
// strSource stays, for the texts of later errors.
void ADORecordset::Close()
{
    delete m_pImpl->pQuery;
    m_pImpl->pQuery = nullptr;
    delete m_pImpl->pSqlite;
    m_pImpl->pSqlite = nullptr;
    m_pImpl->pConnection = nullptr;
    m_pImpl->bOpen = false;
    m_pImpl->bEOF = true;
    m_pImpl->fieldNames.clear();
}

long ADORecordset::GetState() const
{
    return m_pImpl->bOpen ? adStateOpen : adStateClosed;
}

int ADORecordset::GetFieldCount() const
{
    return static_cast<int>(m_pImpl->fieldNames.size());
}

CString ADORecordset::GetFieldName(int index) const
{
    if (index < 0 || index >= GetFieldCount())
        return CString();
    return m_pImpl->fieldNames[static_cast<size_t>(index)];
}

int ADORecordset::FieldIndex(const char* name) const
{
    // Readers usually take the fields in order: try the one after the last found first.
    const size_t nFields = m_pImpl->fieldNames.size();
    if (nFields > 0)
    {
        // With three fields, finding index 2 leaves the guess at 3, and 3 % 3 = 0 starts the next
        // row at the first field. The modulo also keeps a guess left from a wider recordset in
        // range.
        const size_t nGuess = m_pImpl->nNextGuess % nFields;
        if (m_pImpl->fieldNames[nGuess].CompareNoCase(name) == 0)
        {
            m_pImpl->nNextGuess = nGuess + 1;
            return static_cast<int>(nGuess);
        }
    }
    for (size_t i = 0; i < nFields; ++i)
        if (m_pImpl->fieldNames[i].CompareNoCase(name) == 0)
        {
            m_pImpl->nNextGuess = i + 1;
            return static_cast<int>(i);
        }
    throw _com_error(CString("Unknown field: ") + name, m_pImpl->strSource);
}

// For the QSqlQuery path only. The value is put into the caller's holder, so the returned
// reference lives as long as that holder.
static const QVariant& CheckedValue(const ADORecordset::Impl& impl, int index, QVariant& holder)
{
    if (!impl.bOpen || impl.bEOF)
        throw _com_error("No current row", impl.strSource);
    if (index < 0 || index >= static_cast<int>(impl.fieldNames.size()))
        throw _com_error(CString::Formatted("Field index out of range: %d", index), impl.strSource);
    holder = impl.pQuery->value(index);
    return holder;
}

// The checks of CheckedValue without the fetch, since pQuery is null on SQLite.
static void CheckRow(const ADORecordset::Impl& impl, int index)
{
    if (!impl.bOpen || impl.bEOF)
        throw _com_error("No current row", impl.strSource);
    if (index < 0 || index >= static_cast<int>(impl.fieldNames.size()))
        throw _com_error(CString::Formatted("Field index out of range: %d", index), impl.strSource);
}

_variant_t ADORecordset::GetCollect(int index) const
{
    if (m_pImpl->pSqlite)
    {
        CheckRow(*m_pImpl, index);
        return m_pImpl->pSqlite->Value(index);
    }
    QVariant holder;
    const QVariant& value = CheckedValue(*m_pImpl, index, holder);
    if (value.isNull())
        return _variant_t::Null();
    switch (value.typeId())
    {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return _variant_t(value.toLongLong());
    case QMetaType::Double:
        return _variant_t(value.toDouble());
    default:
        // Other types, such as dates and booleans, are handed over in Qt's text form.
        return _variant_t(FromQString(value.toString()));
    }
}

_variant_t ADORecordset::GetCollect(const char* name) const
{
    return GetCollect(FieldIndex(name));
}

// NULL reads as an empty text here; GetCollect keeps the two apart.
CString ADORecordset::GetText(int index) const
{
    if (m_pImpl->pSqlite)
    {
        CheckRow(*m_pImpl, index);
        return m_pImpl->pSqlite->Text(index);
    }
    QVariant holder;
    const QVariant& value = CheckedValue(*m_pImpl, index, holder);
    if (value.isNull())
        return CString();
    if (value.typeId() == QMetaType::QString)
        return FromQString(value.toString());
    // Numbers take the way through the variant, so that both getters format them alike.
    return GetCollect(index).ToText();
}

CString ADORecordset::GetText(const char* name) const
{
    return GetText(FieldIndex(name));
}
