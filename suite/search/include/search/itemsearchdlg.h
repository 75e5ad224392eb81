// The search window: a box whose text is looked for, as it is typed, in the labels, numbers, part
// and drawing codes, remarks and documents of every view the user may see; the results list their
// view, place, label and what matched, the matched text marked. Enter or a double click shows the
// chosen result (CQVPDMSearchFunction's result shower: its view, then the item located). The list
// is searched again when another client changes the installation.
#pragma once

#include "platform/afxwin.h"
#include "storage/searchstatements.h"

#include <vector>

class CItemSearchDlg : public CDialog
{
public:
    enum
    {
        IDD = 5110
    };
    enum
    {
        IDC_ITEMSEARCH_TEXT = 5111,
        IDC_ITEMSEARCH_RESULTS = 5112,
        IDC_ITEMSEARCH_STATUS = 5113,
        IDC_ITEMSEARCH_TREE = 5114
    };
    // After the last key this long the search runs: a key before it starts cancels it.
    static constexpr UINT kTypingPauseMs = 150;

    explicit CItemSearchDlg(CWnd* pParent = nullptr);

    CString m_strText;
    CListCtrl m_listResults;
    // The results shown, in the list's order.
    const std::vector<CSearchHit>& Hits() const { return m_hits; }
    // The line under the list: the count, or why nothing was searched.
    CString StatusText() const;
    // Searches for the text in the box now (what the pause after typing does).
    void SearchNow();
    // The list's text of the matched field, the match between 【 and 】.
    static CString MarkedText(const CSearchHit& hit);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnChangeText();
    void OnDblClkResults(NMHDR* pNMHDR, LRESULT* pResult);
    void OnTreeFind();
    LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    void ShowResults(const CSearchResult& result);
    void ShowStatus(const CString& strText);
    void StartFollowing();

    std::vector<CSearchHit> m_hits;
    CString m_strSearched;
    long long m_nDataVersion = -1;
    int m_nListener = 0;
    bool m_bChanged = false;
    _ConnectionPtr m_pConnection;
};
