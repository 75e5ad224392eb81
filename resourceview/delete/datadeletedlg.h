// The confirmation before a view item is deleted: the item with every item below it, the number
// of documents they carry and the warning; its OK runs the deletion (datadeletion.cpp).
#pragma once

#include "dbconnect/qvdbconnect.h"
#include "platform/afxwin.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class CFtpConnection;
class CItemFolderRemover;
class CProgressWnd;
class CQVSaveFileToFTP;
class CRecycleBin;

class CDataDeleteDlg : public CDialog
{
public:
    enum
    {
        IDD = 305
    };

    explicit CDataDeleteDlg(CWnd* pParent = nullptr);
    ~CDataDeleteDlg() override;

    CListCtrl m_listDelete;
    CString m_strDocCount;
    CString m_strCode;
    CString m_strViewName;
    CString m_strPathName;
    CQVDBConnect* m_pDBConnect;
    _ConnectionPtr m_pConnection;
    int m_bCloseRecordset;
    CQVSaveFileToFTP* m_pSaveFile;
    CFtpConnection* m_pFtpConnection;
    int m_nDocCount;
    CString m_strFtpRoot;
    // Whether the list holds everything the deletion concerns: a read or count that failed leaves
    // rows unlisted, whose documents and folders a deletion would strand.
    int m_bListComplete;

    void ShowDeleteData();
    void ListViewItemData();

    // The deletion: 0 when the user declined or nothing could be deleted, 1 when it ran.
    int DeleteViewItemData();
    int ExecuteSQL(const CSqlStatement& statement);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    // One row of the list as the deletion sees it.
    struct CWorkRow
    {
        CString strName;
        CString strUpCode;
        bool bPlain; // the code is one plain folder name: its documents and folder may go
        CString strPath;
        CString strWhy; // why its folder or its removal record stayed, for the report
    };
    enum EDeleted
    {
        DELETE_DONE,
        DELETE_LIST_CHANGED, // the item or its sub-tree is no longer what the list shows
        DELETE_FAILED
    };

    // Listing.
    BOOL ConnectFileServer();
    void InsertColumns();
    BOOL ListRows(const CSqlStatement& statement, int& nRow);
    BOOL AddDocumentCount(const CSqlStatement& statement);

    // Deletion.
    std::vector<CWorkRow> ReadWorkList() const;
    void RelistItems();
    EDeleted CompareWithList(const std::vector<CWorkRow>& rows, CString& strError);
    EDeleted DeleteFromDatabase(const std::vector<CWorkRow>& rows, CProgressWnd& progress, CString& strError);
    BOOL RecordPendingRemovals(const std::vector<CWorkRow>& rows, CString& strError);
    BOOL ListCheckedOut(const CString& strPath, const CString& strPrefix, CString& strError);
    // The rows whose folder stayed; the records of the folders that went are cleared, those that
    // could not be go to uncleared.
    std::vector<CWorkRow> RemoveItemFolders(const std::vector<CWorkRow>& rows, CProgressWnd& progress,
                                            std::vector<CWorkRow>& uncleared);
    // Empty when the records went, else why not.
    CString ClearPendingRemovals(const std::vector<CString>& upCodes);
    std::vector<CWorkRow> RetryPendingRemovals(const std::vector<CWorkRow>& ownLeft, CProgressWnd& progress);
    // The records of earlier deletions the user may clear, view by view.
    BOOL ReadRetryRecords(std::vector<std::vector<CWorkRow>>& views);
    void RetryViewRemovals(const std::vector<CWorkRow>& records, CProgressWnd& progress, int& nDone,
                           std::vector<CWorkRow>& stillPending);
    int LockPendingRecord(const CString& strUpCode, CString& strError);
    BOOL ReadItemFolders(std::set<std::string>& folders);
    BOOL RemoveItemFolder(const CString& strUpCode);
    void ReportLeftBehind(const std::vector<CWorkRow>& rows, const std::vector<CWorkRow>& notRemoved,
                          const std::vector<CWorkRow>& stillPending);
    CItemFolderRemover& Remover();

    std::unique_ptr<CItemFolderRemover> m_pRemover;
    CString m_strBatch; // marks the removal records of the deletion under way

    // With the recycle bin on (a retention above 0) the rows go to a bin entry and the folders are
    // moved into the bin, instead of being deleted and removed.
    EDeleted MoveToBin(const std::vector<CWorkRow>& rows, CString& strError);
    std::vector<CWorkRow> MoveFoldersToBin(const std::vector<CWorkRow>& rows, CProgressWnd& progress);
    int m_nRetention = 0;
    std::unique_ptr<CRecycleBin> m_pBin;
    CString m_strEntry; // the bin entry of the deletion under way
};
