// The recycle bin of the view: what its deletions took, with who deleted it, when, where from, how
// much and how many days are left; the selected entry is restored (by who may maintain the view)
// or purged (by the administrator, before its time).
#pragma once

#include "dbconnect/qvdbconnect.h"
#include "platform/afxwin.h"
#include "recyclebin/recyclebin.h"

#include <memory>
#include <vector>

class CQVSaveFileToFTP;

class CRecycleBinDlg : public CDialog
{
public:
    enum
    {
        IDD = 310
    };

    explicit CRecycleBinDlg(CWnd* pParent = nullptr);
    ~CRecycleBinDlg() override;

    CString m_strViewName;
    // Where a restore goes when the old place is gone: the selected item's children's PathName,
    // empty when none is selected (the top level then).
    CString m_strSelectedPlace;
    // Whether something came back: the view reads its tree again.
    bool m_bRestored = false;
    CListCtrl m_listEntries;

    void OnRestore();
    void OnPurge();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    void ListEntries();
    const CRecycleBin::CEntry* SelectedEntry() const;
    void ReportLeft(const CRecycleBin& bin);

    CQVDBConnect* m_pDBConnect = nullptr;
    std::unique_ptr<CQVSaveFileToFTP> m_pSaveFile;
    std::unique_ptr<CRecycleBin> m_pBin;
    std::vector<CRecycleBin::CEntry> m_entries;
    int m_nRetention = 0;
};
