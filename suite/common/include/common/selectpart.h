// Choosing a part of the product structure (table QvPart): the list narrows to the parts whose
// part code, product code or name contains the filter text as it is typed.
#pragma once

#include "platform/afxwin.h"

#include <vector>

class CSelectPart : public CDialog
{
public:
    enum
    {
        IDD = 5300
    };
    enum
    {
        IDC_PART_FILTER = 5301,
        IDC_PART_LIST = 5302,
        IDC_PART_COUNT = 5303
    };
    enum
    {
        SELECT_ONE_PART = 2
    };
    // At most this many matches are listed; the count line says how many there are.
    static constexpr int kMaxListed = 1000;

    explicit CSelectPart(CWnd* pParent = nullptr);

    int DoModal() override;

    // What is chosen. SELECT_ONE_PART (2, the item editor's choice): exactly one row of QvPart,
    // whose part code and product code are the results; OK needs a chosen row. It is the only
    // mode of this library, so any other value is taken as 2.
    int m_nSelectMode = 0;
    CString m_strPartCode;    // after IDOK: the chosen part's PartCode
    CString m_strProductCode; // after IDOK: its ProductCode

    CString m_strFilter;
    CListCtrl m_listParts;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnChangeFilter();
    void OnDblClkList(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()

private:
    struct CPart
    {
        CString strPartCode;
        CString strProductCode;
        CString strName;
        // The three in upper case, folded once for every filter typed.
        CString strFoldedPartCode;
        CString strFoldedProductCode;
        CString strFoldedName;
    };
    BOOL LoadParts();
    void ShowMatches();
    static bool Matches(const CPart& part, const CString& strFoldedFilter);

    std::vector<CPart> m_parts;
    int m_nMatches = 0;
};
