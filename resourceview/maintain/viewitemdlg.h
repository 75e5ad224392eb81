// The view item editor: creates a view item or changes one, by hand or bound to a part, with a
// remark and four extension values whose captions live in the installation's INI file.
#pragma once

#include "resource.h"

#include "dbconnect/qvdbconnect.h"
#include "platform/afxwin.h"
#include "storage/viewitemrow.h"
#include "ui/moveeditlistctrl.h"
#include "storage/itemrules.h"

class CViewItemDlg : public CDialog
{
public:
    enum
    {
        IDD = IDD_VIEW_ITEM
    };
    // Values of m_nCreateWay.
    enum ECreateWay
    {
        CREATE_BY_HAND = 0,
        CREATE_FROM_PART = 1
    };

    // The stored CreateWay of a way of creation.
    static const char* CreateWayCode(int nCreateWay)
    {
        return nCreateWay == CREATE_BY_HAND ? CItemRules::ByHandWay() : CItemRules::PartBoundWay();
    }

    explicit CViewItemDlg(CWnd* pParent = nullptr);
    ~CViewItemDlg() override;

    void LoadItemData();
    void OnCreateFromPart();
    void OnCreateManual();
    void OnSelectPart();
    // The next free item number of the server's day; empty when none could be made, with the failed
    // statement's reason in pstrReason when given.
    CString GenerateItemNumber(CString* pstrReason = nullptr);
    int ExecuteSQL(const CSqlStatement& statement);

    CMoveEditListCtrl m_listExtInfo;
    CString m_strCode;
    CString m_strRemark;
    int m_nCreateWay;
    CString m_strPosition;
    int m_bNewItem;
    CString m_strProductDwgCode;
    CString m_strPartCode;
    CString m_strViewName;
    CString m_strPathName;
    CString m_strOther1;
    CString m_strOther2;
    CString m_strOther3;
    CString m_strOther4;
    CQVDBConnect* m_pDBConnect;
    _ConnectionPtr m_pConnection;
    int m_bCloseRecordset;
    CString m_strOldCode;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    DECLARE_MESSAGE_MAP()

private:
    void InsertListColumns();
    void InsertCaptionRows();
    void SetNameReadOnly(BOOL bReadOnly);
    void EnableSelectPart(BOOL bEnable);
    void Notice(const char* pszText, UINT nIcon = 0);
    void ReportSaveFailure(const CString& strReason);

    static bool IsBlank(const CString& strName);
    bool NameChanged() const;
    // Whether an item of this name stands at this place (an unreadable count proves nothing).
    bool NameTaken();
    bool MayBindToPart();
    bool NumberTaken(const CString& strNumber);
    CViewItemRow RowToSave(const CString& strNumber);
    BOOL WriteCaptions();
    enum ESave
    {
        SAVED,
        BASIS_GONE,   // another client renamed or deleted what the save builds on
        NUMBER_TAKEN, // another client's item bears the number now
        SAVE_FAILED
    };
    BOOL InsertNewItem(CViewItemRow& row);
    ESave InsertInPlace(const CViewItemRow& row, CString& strReason);
    BOOL SaveModification(const CViewItemRow& row);
    BOOL RunModificationStatements(const CViewItemRow& row, CString& strUpCode);
    // The rewrite of a sub-tree's stored paths after the item (view, path, old name) was renamed:
    // every row whose path lies below the item, whatever the tree holds, in one statement, inside
    // the transaction of the item's own update, so both commit or neither. Nonzero on success, also
    // when nothing had to move.
    static int RenameSubTreePaths(CQVDBConnect* pDBConnect, const CString& strViewName,
                                  const CString& strPathName, const CString& strNewName,
                                  const CString& strOldName);
    void AddLog(const char* pszOperation, const CString& strNumber, const char* pszDescription);
};
