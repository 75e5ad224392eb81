// The document management of one view item: lists its documents, attaches files the user chooses,
// opens a document or saves a copy of it, and removes one.
#pragma once

#include "docmanage/docversions.h"
#include "docmanage/itemdocuments.h"
#include "platform/afxwin.h"

#include <memory>
#include <vector>

class CQVDBConnect;
class CUser;
class CQVSaveFileToFTP;

class CQVDocManageDlg : public CDialog
{
public:
    enum
    {
        IDD = 5200
    };
    enum
    {
        IDC_DOC_ITEM = 5201,
        IDC_DOC_LIST = 5202,
        IDC_DOC_ADD = 5203,
        IDC_DOC_OPEN = 5204,
        IDC_DOC_SAVE = 5205,
        IDC_DOC_REMOVE = 5206,
        IDC_DOC_STATUS = 5207,
        IDC_DOC_STATE = 5208,
        IDC_DOC_VERSIONS = 5209,
        IDC_DOC_COMMENT = 5210,
        IDC_DOC_CHECKOUT = 5211,
        IDC_DOC_CHECKIN = 5212,
        IDC_DOC_UNDO = 5213,
        IDC_DOC_BREAK = 5214,
        IDC_DOC_HISTORY = 5215,
        IDC_DOC_OPEN_VERSION = 5216,
        IDC_DOC_BRING_BACK = 5217
    };

    explicit CQVDocManageDlg(CWnd* pParent = nullptr);
    ~CQVDocManageDlg() override;

    // Inputs, set before DoModal. m_nMode 1 manages the documents; any other mode only shows,
    // opens and saves them.
    CString m_strProductDwgCode;
    CString m_strPartCode;
    int m_nMode = 1;
    int m_nKind = 1;
    CString m_strPathName;
    CString m_strCode;
    CString m_strViewName;
    CString m_strOther[4];

    CListCtrl m_listDocs;
    CListCtrl m_listVersions; // the history of the document the history was shown for
    CString m_strItemText;
    CString m_strStatus;
    CString m_strState;   // who holds the selected document
    CString m_strComment; // the comment of the next check-in

    // Documents attached while the dialog was open.
    int GetAttachedCount() const { return m_nAttached; }
    // Versions added and check-outs taken or ended while the dialog was open.
    int GetVersionChangeCount() const { return m_nVersionChanges; }
    // Where "open" put the last document it opened (GBK), empty before.
    const CString& GetLastOpenedFile() const { return m_strLastOpened; }

    void OnAdd();
    void OnOpen();
    void OnSave();
    void OnRemove();
    void OnCheckOut();
    void OnCheckIn();
    void OnUndoCheckOut();
    void OnBreakCheckOut();
    void OnHistory();
    void OnOpenVersion();
    void OnBringBack();
    // Where the last check-out put its working file (GBK), empty before.
    const CString& GetWorkingFile() const { return m_strWorkingFile; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()

private:
    BOOL Prepare();
    void ShowDocuments();
    int SelectedDocument() const; // index into m_docs, -1 when none
    int SelectedVersion() const;  // the version number selected in the history, 0 when none
    int HistoryDocument() const;  // index into m_docs of the document the history shows, -1 when none
    // The selected document and the logged-in user for a version write, or a warning saying which
    // is missing (pszAction: what could not be done).
    bool SelectedWithUser(const char* pszAction, int& nDoc, CUser*& pUser);
    void ShowVersions(int nDoc);
    void ShowState(int nDoc);
    void AfterVersionWrite(int nDoc, CDocVersions::EOutcome outcome, const CString& strDone);
    bool IsAdministrator() const;
    void SetStatus(const CString& strText);
    void Warn(const CString& strText);

    CQVDBConnect* m_pDBConnect = nullptr;
    std::unique_ptr<CQVSaveFileToFTP> m_pSaveFile;
    std::unique_ptr<CItemDocuments> m_pDocuments;
    std::unique_ptr<CDocVersions> m_pVersions;
    std::vector<CVersionRecord> m_versions;
    CString m_strHistoryDocId;
    CString m_strWorkingFile;
    CString m_strUpCode;
    std::vector<CDocRecord> m_docs;
    int m_nAttached = 0;
    int m_nVersionChanges = 0;
    CString m_strLastOpened;
};
