// A report list whose cells in chosen columns are edited in place: a double click opens the editor,
// Enter or leaving the cell keeps the text, Escape drops it.
#pragma once

#include "platform/listctrl.h"

#include <vector>

class CMoveEditListCtrl : public CListCtrl
{
public:
    BOOL m_bEditEnable = FALSE; // in-place editing switch
    // With editing on: Enter and Tab end the edit and open the next editable cell (the next
    // editable column to the right, then the first one of the next row).
    BOOL m_bMoveToNext = FALSE;
    std::vector<int> m_editColumns; // indexes of the columns that may be edited

    // Editing is on and the cell exists in an editable column.
    BOOL IsEditableCell(int nItem, int nSubItem) const;
    // Opens the editor on the cell; FALSE when it is not editable.
    BOOL EditCell(int nItem, int nSubItem);

protected:
    BOOL OnEndLabelEdit(int nItem, int nSubItem, const CString* pText) override;
    void OnDoubleClickCell(int nItem, int nSubItem) override;
    BOOL OnEditKey(int nItem, int nSubItem, UINT nVirtKey) override;

private:
    bool IsEditableColumn(int nSubItem) const;
    // The editable cell after (nItem, nSubItem) in reading order; false at the end of the list.
    bool NextEditableCell(int& nItem, int& nSubItem) const;
};
