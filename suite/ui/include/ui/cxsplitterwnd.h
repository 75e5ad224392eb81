// A splitter bar made of a control of a dialog: panes attached on its left end at the bar, panes
// on its right start behind it. Dragging the bar with the mouse moves it and resizes the panes;
// afterwards the parent gets WM_USER + 1000 so that it can re-place what it hosts in the panes.
#pragma once

#include "platform/wnd.h"

#include <functional>
#include <vector>

class QObject;

constexpr UINT WM_QV_RELAYOUT = WM_USER + 1000;

class CxSplitterWnd
{
public:
    CxSplitterWnd();
    ~CxSplitterWnd();
    CxSplitterWnd(const CxSplitterWnd&) = delete;
    CxSplitterWnd& operator=(const CxSplitterWnd&) = delete;

    // Makes control nID of pParent the bar; FALSE when the parent has no such control.
    BOOL BindWithControl(CWnd* pParent, UINT nID);
    void Unbind();
    BOOL IsBound() const { return m_hParent != nullptr; }

    // Smallest widths left to the panes on either side while dragging.
    void SetMinWidth(int nLeft, int nRight);
    BOOL AttachAsLeftPane(UINT nID);
    BOOL AttachAsRightPane(UINT nID);
    // Left panes end at the bar, right panes begin behind it.
    void RecalcLayout();

    // Moves the bar's left edge to x (parent client coordinates, kept within the minimum widths),
    // lays out and tells the parent, as the end of a drag does.
    void MoveBarTo(int x);

    // Where bars are remembered between runs: load answers the saved left edge of bar nID (or -1),
    // save keeps one. A host sets both; without them nothing is remembered.
    struct CPositionStore
    {
        std::function<int(UINT nID)> load;
        std::function<void(UINT nID, int x)> save;
    };
    static void SetPositionStore(CPositionStore store);

private:
    CWnd* Parent() const;
    CWnd* Bar() const;
    void MoveLeftPane(CWnd* pPane, const CRect& rcBar);
    void MoveRightPane(CWnd* pPane, const CRect& rcBar);

    HWND m_hParent = nullptr; // looked up on each use: the parent may be gone
    UINT m_nBarID = 0;
    int m_nMinLeft = 0;
    int m_nMinRight = 0;
    std::vector<UINT> m_leftPanes;
    std::vector<UINT> m_rightPanes;
    QObject* m_pDragFilter = nullptr;
};
