/*
 * Limits in-place editing to chosen columns and moves the editor from cell to cell by key. A
 * double click and OnEditKey both open cells through EditCell, which refuses any cell that
 * IsEditableCell rejects.
 */
#include "ui/moveeditlistctrl.h"

#include <algorithm>

bool CMoveEditListCtrl::IsEditableColumn(int nSubItem) const
{
    return nSubItem >= 0 && nSubItem < GetColumnCount() &&
           std::find(m_editColumns.begin(), m_editColumns.end(), nSubItem) != m_editColumns.end();
}

BOOL CMoveEditListCtrl::IsEditableCell(int nItem, int nSubItem) const
{
    return m_bEditEnable && nItem >= 0 && nItem < GetItemCount() && IsEditableColumn(nSubItem);
}

BOOL CMoveEditListCtrl::EditCell(int nItem, int nSubItem)
{
    if (!IsEditableCell(nItem, nSubItem))
        return FALSE;
    return EditSubItem(nItem, nSubItem);
}

// The list owns its cells' texts: an edit that was not cancelled is kept.
BOOL CMoveEditListCtrl::OnEndLabelEdit(int, int, const CString* pText)
{
    return pText != nullptr;
}

void CMoveEditListCtrl::OnDoubleClickCell(int nItem, int nSubItem)
{
    EditCell(nItem, nSubItem);
}

BOOL CMoveEditListCtrl::OnEditKey(int nItem, int nSubItem, UINT)
{
    if (!m_bMoveToNext)
        return FALSE;
    int nNextItem = nItem;
    int nNextSubItem = nSubItem;
    // Searched before the current edit is ended, so without a next cell the editor is left
    // untouched for the key's usual handling.
    if (!NextEditableCell(nNextItem, nNextSubItem))
        return FALSE; // past the last cell the key does what it does anywhere
    EndEditing(TRUE);
    return EditCell(nNextItem, nNextSubItem);
}

// With columns 1 and 3 of four editable, (0, 3) leads to (1, 1): row 0 is exhausted and row 1
// starts at column 0. The arguments change only on success.
bool CMoveEditListCtrl::NextEditableCell(int& nItem, int& nSubItem) const
{
    const int nColumns = GetColumnCount();
    for (int nRow = nItem, nCol = nSubItem + 1; nRow < GetItemCount(); ++nRow, nCol = 0)
    {
        for (; nCol < nColumns; ++nCol)
        {
            if (IsEditableCell(nRow, nCol))
            {
                nItem = nRow;
                nSubItem = nCol;
                return true;
            }
        }
    }
    return false;
}
