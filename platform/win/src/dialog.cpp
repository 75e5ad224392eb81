/*
 * Builds dialogs from templates on Qt windows and moves values between their controls and
 * variables. Creation makes the CQvWindow, sends WM_CREATE, builds the controls and then sends
 * WM_INITDIALOG, whose default handling loads the controls through DoDataExchange. DoModal creates
 * the dialog the same way, plays a queued automation script if there is one, waits in a nested
 * event loop if the dialog is still open, and destroys the window last. EndDialog reports to these
 * stages through m_bEnded, m_nModalResult and m_pLoop, so it works before, during and without a
 * loop.
 */
#include "platform/dialog.h"

#include "platform/automation.h"
#include "platform/button.h"
#include "platform/combobox.h"
#include "platform/module.h"
#include "platform/qtbridge.h"
#include "pointerstate.h"
#include "qvwindow.h"
#include "wndmap.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <cstdio>

// Builds the widgets of a template's controls inside a dialog.
class CDialogBuilder
{
public:
    // Each control is built with the one before it at hand, because QvJoinRadioGroup takes both;
    // the order of the template's items therefore matters for radio buttons.
    static void BuildControls(CDialog* pDialog, const CDialogTemplate& dlgTemplate)
    {
        CWnd* pPrevious = nullptr;
        for (const CDialogItemTemplate& item : dlgTemplate.items)
            pPrevious = BuildControl(pDialog, item, pPrevious);
    }

private:
    static CWnd* BuildControl(CDialog* pDialog, const CDialogItemTemplate& item, CWnd* pPrevious)
    {
        QWidget* pWidget = QvCreateControlWidget(item.pszClass, item.dwStyle | WS_CHILD, item.dwExStyle,
                                                 item.pszText, pDialog->m_pWidget);
        const int x = DialogUnitsToPixelsX(item.x);
        const int y = DialogUnitsToPixelsY(item.y);
        const int cx = DialogUnitsToPixelsX(item.cx);
        int cy = DialogUnitsToPixelsY(item.cy);
        if (auto* pCombo = qobject_cast<QComboBox*>(pWidget))
        {
            // The template's height is that of the open list; the closed box is one line high.
            const int nLine = pCombo->sizeHint().height();
            // With a height of 100 pixels, a closed box of 24 and a font height of 14, the list
            // shows (100 - 24) / 16 = 4 entries. A height smaller than the closed box gives a
            // negative quotient, which the outer max raises to 1.
            pCombo->setMaxVisibleItems(
                std::max(1, (cy - nLine) / std::max(1, pCombo->fontMetrics().height() + 2)));
            cy = nLine;
        }
        pWidget->setGeometry(x, y, cx, cy);
        if (qobject_cast<QGroupBox*>(pWidget))
            pWidget->lower(); // behind the controls it frames
        CWnd* pWnd = QvNewControlObject(item.pszClass);
        pWnd->m_bAutoDelete = TRUE;
        pWnd->AttachWidget(pWidget, item.nID, item.dwStyle | WS_CHILD, item.dwExStyle);
        QvJoinRadioGroup(pWnd, pPrevious);
        pWidget->setVisible((item.dwStyle & WS_VISIBLE) != 0);
        return pWnd;
    }
};

CWnd* CDataExchange::PrepareCtrl(int nIDC) const
{
    return m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
}

// Subclasses the control's window once. Every later UpdateData runs the same exchange again, so a
// variable that already has a window is left alone.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd)
        return;
    if (CWnd* pItem = pDX->PrepareCtrl(nIDC))
        rControl.SubclassWindow(pItem->m_hWnd);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* pItem = pDX->PrepareCtrl(nIDC);
    if (!pItem)
        return;
    if (pDX->m_bSaveAndValidate)
        pItem->GetWindowText(value);
    else
        pItem->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    CWnd* pItem = pDX->PrepareCtrl(nIDC);
    if (!pItem)
        return;
    if (!pDX->m_bSaveAndValidate)
        return pItem->SetWindowText(CString::Formatted("%d", value));
    CString text;
    pItem->GetWindowText(text);
    // Parsing stops at the first character that is not part of a number: "12abc" stores 12, and
    // empty or non-numeric text stores 0. No error reaches the caller.
    value = static_cast<int>(std::strtol(text.GetString(), nullptr, 10));
}

namespace
{
// The radio buttons of the group that starts at the control nIDC, in order.
std::vector<CWnd*> RadioGroup(CWnd* pDialog, int nIDC)
{
    std::vector<CWnd*> group;
    bool bInGroup = false;
    for (CWnd* pChild : QvChildWindows(pDialog))
    {
        const bool bRadio = qobject_cast<QRadioButton*>(pChild->GetWidget()) != nullptr;
        if (!bInGroup)
        {
            // The search passes over children until it meets nIDC, and that control must itself be
            // a radio button; otherwise the group stays empty.
            bInGroup = pChild->GetDlgCtrlID() == nIDC && bRadio;
            if (bInGroup)
                group.push_back(pChild);
            continue;
        }
        // WS_GROUP on a later button opens the next group. With radios 101, 102, 103 and then 104
        // carrying WS_GROUP, starting at 101 yields the first three. A child of another kind also
        // ends the group.
        if (!bRadio || (pChild->GetStyle() & WS_GROUP))
            break;
        group.push_back(pChild);
    }
    return group;
}
} // namespace

// Exchanges the zero-based position within the group, not a control ID. The casts to CButton rely
// on RadioGroup collecting nothing but radio buttons.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    const std::vector<CWnd*> group = RadioGroup(pDX->m_pDlgWnd, nIDC);
    if (pDX->m_bSaveAndValidate)
    {
        // Stays -1 when no button is checked or the group is empty.
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
        {
            if (static_cast<CButton*>(group[i])->GetCheck())
                value = static_cast<int>(i);
        }
        return;
    }
    // A value outside the group, such as -1, matches no position, so each button is set to
    // unchecked.
    for (size_t i = 0; i < group.size(); ++i)
        static_cast<CButton*>(group[i])->SetCheck(static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    CWnd* pItem = pDX->PrepareCtrl(nIDC);
    auto* pButton = pItem ? qobject_cast<QAbstractButton*>(pItem->GetWidget()) : nullptr;
    if (!pButton)
        return;
    if (pDX->m_bSaveAndValidate)
        value = pButton->isChecked() ? 1 : 0;
    else
        pButton->setChecked(value != 0);
}

// An index of -1 stands for no selection in both directions, as in QComboBox.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    CWnd* pItem = pDX->PrepareCtrl(nIDC);
    auto* pCombo = pItem ? qobject_cast<QComboBox*>(pItem->GetWidget()) : nullptr;
    if (!pCombo)
        return;
    if (pDX->m_bSaveAndValidate)
        index = pCombo->currentIndex();
    else
        pCombo->setCurrentIndex(index);
}

// CDialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDTemplate = nIDTemplate;
    // A null argument keeps the parent given to the constructor.
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    const CDialogTemplate* pTemplate = AfxFindDialogTemplate(nIDTemplate);
    if (!pTemplate)
    {
        std::fprintf(stderr, "qvwin: no dialog template %u in the current module\n", nIDTemplate);
        return FALSE;
    }
    return CreateFromTemplate(*pTemplate, m_pParentWnd, FALSE);
}

BOOL CDialog::CreateFromTemplate(const CDialogTemplate& dlgTemplate, CWnd* pParentWnd, BOOL bModal)
{
    // One object drives one window at a time; a second creation fails without touching the first.
    if (m_hWnd)
        return FALSE;
    AfxEnsureApplication();
    m_bModal = bModal;
    m_bEnded = FALSE;
    // Stays the result unless EndDialog sets another.
    m_nModalResult = -1;
    // A modal dialog is made a top-level window even if its template says WS_CHILD. A modeless one
    // with that style is embedded, and so cannot exist without a parent widget.
    const bool bChild = (dlgTemplate.dwStyle & WS_CHILD) && !bModal;
    QWidget* pParent = pParentWnd ? pParentWnd->m_pWidget : nullptr;
    if (bChild && !pParent)
        return FALSE;
    auto* pWindow = new CQvWindow(pParent, bChild ? Qt::Widget : Qt::Dialog);
    pWindow->m_bDialogKeys = !bChild;
    pWindow->setWindowTitle(ToQString(dlgTemplate.pszCaption));
    pWindow->resize(DialogUnitsToPixelsX(dlgTemplate.cx), DialogUnitsToPixelsY(dlgTemplate.cy));
    pWindow->SetReportedSize(pWindow->size());
    if (bChild)
        pWindow->hide();
    AttachWidget(pWindow, 0, dlgTemplate.dwStyle, 0);
    const QSize size = pWindow->size();
    // The fields follow the order of the Windows structure, which puts height before width and y
    // before x.
    CREATESTRUCT cs{
        nullptr,      nullptr, nullptr, pParentWnd ? pParentWnd->m_hWnd : nullptr, size.height(),
        size.width(), 0,       0,       static_cast<LONG>(dlgTemplate.dwStyle),    dlgTemplate.pszCaption,
        nullptr,      0};
    // The window's create handler runs before its controls exist.
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
    {
        // A create handler vetoes the dialog by returning -1; the window is already attached by
        // then and has to be taken down again.
        DestroyWindow();
        return FALSE;
    }
    CDialogBuilder::BuildControls(this, dlgTemplate);
    // TRUE from the handler asks for the default focus, given to the first enabled child with
    // WS_TABSTOP. The handler may also have ended the dialog or destroyed its window, hence the
    // two further tests.
    if (SendMessage(WM_INITDIALOG, 0, 0) && m_pWidget && !m_bEnded)
    {
        for (CWnd* pChild : QvChildWindows(this))
        {
            if ((pChild->GetStyle() & WS_TABSTOP) && pChild->IsWindowEnabled())
            {
                pChild->GetWidget()->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    if (!bModal && m_pWidget && (dlgTemplate.dwStyle & WS_VISIBLE) && !m_bEnded)
        m_pWidget->show();
    // The handle is read again because WM_INITDIALOG may have destroyed the window. A dialog that
    // merely ended there still counts as created, and DoModal goes on to collect its result.
    return m_hWnd != nullptr;
}

// WM_CLOSE is turned into OnCancel, so closing the window gives the same result as the Cancel
// command and an override of OnCancel can keep it open.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    if (message == WM_CLOSE)
    {
        OnCancel();
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

namespace
{
// Widgets other than the two edit kinds count as writable, so RunAction lets text through to them.
bool IsReadOnlyEdit(const QWidget* pWidget)
{
    if (auto* p = qobject_cast<const QLineEdit*>(pWidget))
        return p->isReadOnly();
    auto* p = qobject_cast<const QPlainTextEdit*>(pWidget);
    return p && p->isReadOnly();
}

// Performs one scripted step under the limits a user would meet: the control must exist, be
// enabled and suit the action. False leaves the reason in strFailure, and DoModal records it and
// carries on with the next step.
bool RunAction(CDialog* pDialog, const CDialogScript::Action& action, CString& strFailure)
{
    // Callbacks come first because they name no control and would fail the lookup below.
    if (action.kind == CDialogScript::Action::Callback)
    {
        action.fn(pDialog);
        return true;
    }
    CWnd* pItem = pDialog->GetDlgItem(static_cast<int>(action.nID));
    if (!pItem)
    {
        strFailure.Format("no control %u", action.nID);
        return false;
    }
    if (!pItem->IsWindowEnabled())
    {
        strFailure.Format("control %u is disabled", action.nID);
        return false;
    }
    switch (action.kind)
    {
    case CDialogScript::Action::Text:
        if (IsReadOnlyEdit(pItem->GetWidget()))
        {
            strFailure.Format("control %u is read-only", action.nID);
            return false;
        }
        pItem->SetWindowText(action.strText);
        return true;
    case CDialogScript::Action::Radio:
    case CDialogScript::Action::Button:
        if (!qobject_cast<QAbstractButton*>(pItem->GetWidget()))
        {
            strFailure.Format("control %u is not a button", action.nID);
            return false;
        }
        // The widget test above is what justifies this cast, as GetDlgItem returns a plain CWnd.
        static_cast<CButton*>(pItem)->Click();
        return true;
    case CDialogScript::Action::Combo:
        if (!qobject_cast<QComboBox*>(pItem->GetWidget()))
        {
            strFailure.Format("control %u is not a combo box", action.nID);
            return false;
        }
        static_cast<CComboBox*>(pItem)->ChooseEntry(action.nIndex);
        return true;
    default:
        return false;
    }
}
} // namespace

int CDialog::DoModal()
{
    const CDialogTemplate* pTemplate = AfxFindDialogTemplate(m_nIDTemplate);
    if (!pTemplate)
    {
        std::fprintf(stderr, "qvwin: no dialog template %u in the current module\n", m_nIDTemplate);
        return -1;
    }
    if (!CreateFromTemplate(*pTemplate, m_pParentWnd, TRUE))
        return -1;
    CDialogRecord record;
    record.nTemplateID = m_nIDTemplate;
    if (m_pWidget)
        record.strCaption = FromQString(m_pWidget->windowTitle());
    // A dialog that ended in its initialisation was never shown: its script stays queued.
    CDialogScript script;
    const bool bScripted = !m_bEnded && CAutomation::TakeDialogScript(m_nIDTemplate, script);
    record.bScripted = bScripted;
    // Recorded before the script runs, since failed actions and the final result are filed under
    // this index.
    const int nRecord = CAutomation::RecordDialog(record);
    if (bScripted)
    {
        for (const CDialogScript::Action& action : script.m_actions)
        {
            // Any action can end the dialog. If the first of three clicks OK, EndDialog sets
            // m_bEnded and the other two are dropped.
            if (m_bEnded || !m_hWnd)
                break;
            CString strFailure;
            if (!RunAction(this, action, strFailure))
                CAutomation::AddDialogFailure(nRecord, strFailure);
        }
    }
    if (!m_bEnded && m_hWnd && (bScripted || CAutomation::IsStrict()))
    {
        // In strict mode an open dialog is reported and cancelled, because nobody is there to
        // answer it. Otherwise a script that leaves the dialog open hands it to the user in the
        // modal loop.
        if (CAutomation::IsStrict())
        {
            CAutomation::ReportUnanswered("dialog",
                                          CString::Formatted("template %u left open", m_nIDTemplate));
            EndDialog(IDCANCEL);
        }
    }
    if (!m_bEnded && m_hWnd)
        RunModalLoop();
    // Copied before DestroyWindow, so that nothing handled during destruction can change what is
    // returned.
    const int nResult = m_nModalResult;
    DestroyWindow();
    CAutomation::SetDialogResult(nRecord, nResult);
    return nResult;
}

// Blocks until EndDialog quits the loop. m_pLoop points to a local object, so it is cleared before
// returning; a later EndDialog would otherwise reach a dead loop.
void CDialog::RunModalLoop()
{
    CUserTurnCursor cursor;
    QEventLoop loop;
    m_pLoop = &loop;
    m_pWidget->setWindowModality(Qt::ApplicationModal);
    m_pWidget->show();
    loop.exec();
    m_pLoop = nullptr;
}

// Hides the window but does not destroy it: DoModal does that after reading the result, while a
// modeless dialog keeps its window and controls. Without a running loop, as during initialisation,
// the flag alone tells DoModal to skip the wait.
void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = TRUE;
    if (m_pWidget)
        m_pWidget->hide();
    if (m_pLoop)
        static_cast<QEventLoop*>(m_pLoop)->quit();
}

// TRUE copies from the controls to the variables, FALSE the other way. The return value tells
// whether there was a window, not whether the values were acceptable.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    if (!m_hWnd)
        return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::MapDialogRect(LPRECT lpRect) const
{
    if (!lpRect)
        return;
    *lpRect = RECT{DialogUnitsToPixelsX(lpRect->left), DialogUnitsToPixelsY(lpRect->top),
                   DialogUnitsToPixelsX(lpRect->right), DialogUnitsToPixelsY(lpRect->bottom)};
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl)
{
    if (pWndCtrl)
        pWndCtrl->SetFocus();
}

// An override that sets the focus itself should return FALSE, or CreateFromTemplate moves it to
// the first tab stop.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

// Overrides list their DDX calls here; the same list serves loading and saving, with the direction
// held in the CDataExchange.
void CDialog::DoDataExchange(CDataExchange*) {}
