// The list control's widget: a report view of text rows, with an editor laid over a cell while a
// label is edited.
#pragma once

#include "platform/windef.h"

#include <QTreeWidget>

class QLineEdit;

class CQvListView : public QTreeWidget
{
    Q_OBJECT
public:
    CQvListView(DWORD dwStyle, QWidget* pParent);

    BOOL BeginEdit(int nItem, int nSubItem);
    void EndEdit(bool bKeep);
    bool IsEditing() const { return m_nEditItem >= 0; }
    DWORD m_dwExStyle = 0;
    std::vector<int> m_formats;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    QLineEdit* m_pEditor = nullptr;
    int m_nEditItem = -1;
    int m_nEditSubItem = -1;
};
