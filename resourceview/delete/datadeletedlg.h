// The confirmation before a view item is deleted: the item with every item below it, the number
// of documents they carry and the warning; its OK runs the deletion (datadeletion.cpp).
#pragma once

#include "viewitemdeletion.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/afxwin.h"

#include <set>
#include <string>
#include <vector>

class CFtpConnection;
class CProgressWnd;
class CQVSaveFileToFTP;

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
    BOOL EnterFtpFolder(const CString& strPath);
    void RemoveFtpFolder(const CString& strPath);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    // Listing.
    BOOL ConnectFileServer();
    void InsertColumns();
    BOOL ListRows(const CSqlStatement& statement, int& nRow);
    BOOL AddDocumentCount(const CSqlStatement& statement);

    // Deletion.
    std::vector<CViewItemDeletion::CRow> ReadWorkList() const;
    CViewItemDeletion Deletion() const;
};
