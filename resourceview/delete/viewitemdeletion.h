// The deletion of view items, behind the delete dialog's OK and qvpdm-admin's remove-view: the
// document rows of the items and then the rows themselves in one transaction, all or nothing;
// only after the commit the items' folders below /Qv/Resource/ on the file server. What stays
// there is returned for the report.
#pragma once

#include "dbconnect/qvdbconnect.h"
#include "platform/types.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

class CFtpConnection;

class CViewItemDeletion
{
public:
    // One item as the deletion sees it.
    struct CRow
    {
        CString strName;
        CString strUpCode;
        bool bPlain; // the code is one plain folder name: its documents and folder may go
    };
    // Where a long deletion stands: a stage with its total, then how much of it is done.
    struct CProgress
    {
        std::function<void(const char* pszStage, int nTotal)> setStage;
        std::function<void(int nDone)> setPos;
    };

    CViewItemDeletion(CQVDBConnect* pDBConnect, _ConnectionPtr pConnection, CFtpConnection* pFtpConnection,
                      const CString& strFtpRoot);

    // Whether a text can stand for exactly one entry of a folder: no separator, not "." or "..",
    // not blank. Anything else would lead a path somewhere else (up, or into another item's folder).
    static bool IsPlainName(const CString& strName);
    static CRow MakeRow(const CString& strName, const CString& strUpCode);

    // The documents of every plain row, then rowStatements (which delete the rows); FALSE with the
    // reason when nothing was deleted.
    BOOL DeleteFromDatabase(const std::vector<CRow>& rows, const std::vector<CSqlStatement>& rowStatements,
                            const CProgress& progress, CString& strError);
    // The rows whose folder is still on the server afterwards, in list order.
    std::vector<CRow> RemoveItemFolders(const std::vector<CRow>& rows, const CProgress& progress);
    // What a report names: rows whose code is no plain name, folders that stayed. Empty: nothing.
    static CString LeftBehindText(const std::vector<CRow>& rows, const std::vector<CRow>& notRemoved);

    int ExecuteSQL(const CSqlStatement& statement);
    BOOL EnterFtpFolder(const CString& strPath);
    // Files first, then each sub-folder emptied and removed; the folder itself stays.
    void RemoveFtpFolder(const CString& strPath);

private:
    BOOL ReadItemFolders(std::set<std::string>& folders);
    BOOL RemoveItemFolder(const CString& strUpCode);

    CQVDBConnect* m_pDBConnect;
    _ConnectionPtr m_pConnection;
    CFtpConnection* m_pFtpConnection;
    CString m_strFtpRoot;
};
