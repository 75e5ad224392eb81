// A window: one Qt widget behind an opaque HWND. The process-wide handle map answers which CWnd
// owns a handle; a handle that is not a live window is never dereferenced.
#pragma once

#include "platform/cmdtarget.h"
#include "platform/cstring.h"

class QWidget;

class CWnd : public CCmdTarget
{
public:
    CWnd();
    ~CWnd() override; // destroys the window if it still exists

    // Null for null, stale or unknown handles.
    static CWnd* FromHandlePermanent(HWND hWnd);
    static CWnd* FromHandle(HWND hWnd); // same: there are no temporary window objects here

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // Generic child or top-level window; lpszClassName may be null (a plain window).
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID);
    virtual BOOL DestroyWindow();

    // Binds this object to an existing window (a control made from a template); the object that
    // held it before lets go of it.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Messages: SendMessage runs WindowProc at once; PostMessage runs it from the event loop.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Sends WM_TIMER (wParam nIDEvent) from the event loop every nElapse milliseconds until
    // KillTimer or the window goes; setting an id again restarts it. The id, 0 without a window.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);

    CWnd* GetParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    void SetDlgCtrlID(int nID);
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);

    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const; // GBK, cut at a character boundary
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);

    BOOL EnableWindow(BOOL bEnable = TRUE); // result: nonzero if it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow); // result: nonzero if it was visible before
    void SetRedraw(BOOL bRedraw = TRUE); // FALSE: the window is not painted until redrawn
    BOOL IsWindowVisible() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();

    // Geometry: window rectangles in screen coordinates, client rectangles from (0, 0).
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow();

    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // The Qt widget behind the window (for the suite's widgets, the host and tests); null when
    // the window does not exist.
    QWidget* GetWidget() const { return m_pWidget; }
    static CWnd* FromWidget(const QWidget* pWidget);

    HWND m_hWnd = nullptr;

    // Platform internals: the widget's owner hooks them up.
    void AttachWidget(QWidget* pWidget, UINT nID, DWORD dwStyle, DWORD dwExStyle);
    void OnWidgetGone();
    // Sends WM_COMMAND / WM_NOTIFY from this control to its parent.
    LRESULT NotifyParentCommand(WORD nCode);
    LRESULT NotifyParent(NMHDR* pHeader);
    // Objects the platform made for template controls that no member took over.
    BOOL m_bAutoDelete = FALSE;

    // Default handlers that derived classes call as the base version.
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // What the window does with a message its map leaves alone (controls answer their TVM_* etc.).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the window is gone, from DestroyWindow.
    virtual void PostNcDestroy();
    // Makes the Qt widget for Create; lpszClassName selects the kind.
    virtual QWidget* CreateWidget(LPCTSTR lpszClassName, DWORD dwStyle, QWidget* pParent);

    friend class CWndMap;
    friend class CDialog;
    friend class CDialogBuilder;

    QWidget* m_pWidget = nullptr;
    UINT m_nID = 0;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
};

// The same calls on a handle; an unknown handle gives 0/FALSE and does nothing.
BOOL IsWindow(HWND hWnd);
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL SetWindowText(HWND hWnd, LPCTSTR lpszString);
HWND GetParent(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int nID);
BOOL InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase);
BOOL UpdateWindow(HWND hWnd);
COLORREF GetSysColor(int nIndex);
