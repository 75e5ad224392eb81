// Dialogs built from the current module's templates, modal (DoModal) or modeless (Create), and the
// exchange of member fields with their controls in both directions.
#pragma once

#include "platform/dlgtemplate.h"
#include "platform/wnd.h"

class CDialog;

class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
    {
    }
    // The control with this id; null (and the exchange skips it) when the dialog has none.
    CWnd* PrepareCtrl(int nIDC) const;

    BOOL m_bSaveAndValidate; // TRUE: controls -> members; FALSE: members -> controls
    CWnd* m_pDlgWnd;
};

// Binds a member control object to the template's control with this id (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Text of an edit, static, button or combo box.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// Index of the checked button in the radio group that starts at nIDC (-1: none checked).
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// Check box state: 0, 1.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Selected entry of a combo box (-1: none).
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);

class CDialog : public CWnd
{
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modeless: WM_CREATE (OnCreate) runs before the controls exist, OnInitDialog after them.
    // FALSE when the template is not found or OnCreate returns -1.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Modal: builds the window, runs OnInitDialog, then waits until EndDialog; the window is destroyed
    // before the result returns. -1 when the window cannot be made.
    virtual int DoModal();
    void EndDialog(int nResult);

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void MapDialogRect(LPRECT lpRect) const;
    void GotoDlgCtrl(CWnd* pWndCtrl);

    UINT GetTemplateID() const { return m_nIDTemplate; }
    BOOL IsModal() const { return m_bModal; }
    // The result EndDialog set (modal and modeless).
    int GetModalResult() const { return m_nModalResult; }

    virtual BOOL OnInitDialog(); // runs UpdateData(FALSE); TRUE lets the platform set the focus
    virtual void OnOK();         // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();     // EndDialog(IDCANCEL)

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    friend class CDialogBuilder;
    BOOL CreateFromTemplate(const CDialogTemplate& dlgTemplate, CWnd* pParentWnd, BOOL bModal);
    void RunModalLoop();

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    BOOL m_bModal = FALSE;
    BOOL m_bEnded = FALSE;
    int m_nModalResult = -1;
    void* m_pLoop = nullptr; // the modal event loop while it runs
};
