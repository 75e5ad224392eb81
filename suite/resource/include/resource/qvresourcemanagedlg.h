// The dialog behind CQVResourceManage::ManagerRight: the users who hold "维护" on one view with
// their end dates (rows of ViewRightManage), and grant, change of the end date and revoke.
#pragma once

#include "platform/ado.h"
#include "platform/afxwin.h"

#include <vector>

class CQVDBConnect;

class CQVResourceManageDlg : public CDialog
{
public:
    enum
    {
        IDD = 5400
    };
    enum
    {
        IDC_RIGHT_VIEW = 5401,
        IDC_RIGHT_LIST = 5402,
        IDC_RIGHT_USER = 5403,
        IDC_RIGHT_DATE = 5404,
        IDC_RIGHT_GRANT = 5405,
        IDC_RIGHT_CHANGE = 5406,
        IDC_RIGHT_REVOKE = 5407,
        IDC_RIGHT_NOTE = 5408
    };

    explicit CQVResourceManageDlg(const CString& strViewName, CWnd* pParent = nullptr);

    int DoModal() override;

    // An end date as the user types it: empty (no end) or a date IsCalendarDate takes.
    static bool IsValidEndDate(const CString& strDate);

    CString m_strViewName;
    CString m_strEndDate;
    CListCtrl m_listRights;
    CComboBox m_comboUser;

    // Whether this user may change the rights (decided at initialisation).
    BOOL MayChange() const { return m_bMayChange; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnGrant();
    void OnChangeDate();
    void OnRevoke();
    void OnClickList(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()

private:
    struct CGrant
    {
        CString strLogin;
        CString strName;
        CString strEndDate;
    };
    BOOL DecideMayChange() const;
    void LoadUsers();
    void LoadGrants();
    void ShowGrants(const CString& strSelectLogin);
    // The grant of the selected row, or null after a message.
    const CGrant* SelectedGrant();
    // The end date typed, or false after a message.
    bool TakeEndDate(CString& strDate);
    // Runs a write; false after a message with the reason.
    bool Write(const CSqlStatement& statement);

    CQVDBConnect* m_pDBConnect = nullptr;
    BOOL m_bMayChange = FALSE;
    std::vector<CString> m_userLogins; // in the order of the combo box
    std::vector<CGrant> m_grants;      // in the order of the list
};
