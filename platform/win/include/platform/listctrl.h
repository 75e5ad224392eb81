// List control in report view: columns with headers, rows of texts, extended styles, and labels
// edited in place. Edits end with LVN_ENDLABELEDIT to the parent (a nonzero result keeps the text).
#pragma once

#include "platform/wnd.h"

class CListCtrl : public CWnd
{
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    DWORD SetExtendedStyle(DWORD dwNewStyle); // replaces the whole extended style; result the old one
    DWORD GetExtendedStyle() const;

    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL DeleteColumn(int nCol);
    int GetColumnCount() const;
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);
    CString GetColumnText(int nCol) const;

    int InsertItem(int nItem, LPCTSTR lpszItem); // result the index, -1 on failure
    int InsertItem(const LVITEM* pItem);
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);
    CString GetItemText(int nItem, int nSubItem) const;
    int GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const;
    int GetItemCount() const;
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    DWORD_PTR GetItemData(int nItem) const;

    int GetNextItem(int nItem,
                    int nFlags) const; // LVNI_SELECTED / LVNI_FOCUSED after nItem (-1: from the top)
    int GetSelectionMark() const;
    UINT GetSelectedCount() const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    // Cell rectangle in client coordinates.
    BOOL GetSubItemRect(int nItem, int nSubItem, int nArea, RECT& rect) const;

    // In-place editing: column 0 with LVS_EDITLABELS; any cell through EditSubItem. The edit ends
    // with OnEndLabelEdit, which asks the parent by default.
    BOOL EditLabel(int nItem);
    BOOL EditSubItem(int nItem, int nSubItem);
    BOOL IsEditing() const;
    // Ends an edit in progress: keep its text (TRUE) or drop it.
    void EndEditing(BOOL bKeep);

    // Platform internals: the widget reports edits and clicks here.
    BOOL FinishEdit(int nItem, int nSubItem, const CString* pText);
    void OnCellDoubleClicked(int nItem, int nSubItem);
    BOOL OnCellEditKey(int nItem, int nSubItem, UINT nVirtKey)
    {
        return OnEditKey(nItem, nSubItem, nVirtKey);
    }

protected:
    // pText null: cancelled. TRUE keeps the new text in the cell.
    virtual BOOL OnEndLabelEdit(int nItem, int nSubItem, const CString* pText);
    // Default: EditLabel on column 0 when the style allows it.
    virtual void OnDoubleClickCell(int nItem, int nSubItem);
    // VK_RETURN or VK_TAB pressed in the editor of a cell; TRUE when the control took care of it.
    // Default FALSE: Enter keeps the text, Tab keeps it and the focus moves on.
    virtual BOOL OnEditKey(int nItem, int nSubItem, UINT nVirtKey);
};
