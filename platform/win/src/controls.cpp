// Widgets of the control classes, and the small controls' operations.
#include "platform/button.h"
#include "platform/combobox.h"
#include "platform/dlgtemplate.h"
#include "platform/edit.h"
#include "platform/listctrl.h"
#include "platform/qtbridge.h"
#include "platform/static.h"
#include "platform/treectrl.h"
#include "qvlistview.h"
#include "qvtreeview.h"
#include "qvwindow.h"
#include "wndmap.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

namespace
{
// Ignores case; a null class name matches nothing, which sends the callers to their plain-window
// branch.
bool IsClass(const char* pszClass, const char* pszName)
{
    return pszClass && strcasecmp(pszClass, pszName) == 0;
}

QWidget* CreateStatic(DWORD dwStyle, DWORD dwExStyle, const QString& text, QWidget* pParent)
{
    auto* pLabel = new QLabel(text, pParent);
    const DWORD dwType = dwStyle & SS_TYPEMASK;
    // The two frame types return early, since alignment and wrapping matter only for labels that
    // show text.
    if (dwType == SS_BLACKFRAME)
    {
        pLabel->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette pal = pLabel->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        pLabel->setPalette(pal);
        return pLabel;
    }
    if (dwType == SS_ETCHEDFRAME)
    {
        pLabel->setFrameStyle(QFrame::Box | QFrame::Sunken);
        return pLabel;
    }
    if ((dwStyle & SS_SUNKEN) || (dwExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)))
        pLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Types other than centre and right, the plain left one included, are left-aligned.
    Qt::Alignment align = dwType == SS_CENTER  ? Qt::AlignHCenter
                          : dwType == SS_RIGHT ? Qt::AlignRight
                                               : Qt::AlignLeft;
    align |= (dwStyle & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    pLabel->setAlignment(align);
    // A vertically centred label stays on one line; the others wrap at the label's width.
    pLabel->setWordWrap(!(dwStyle & SS_CENTERIMAGE));
    return pLabel;
}

QWidget* CreateEdit(DWORD dwStyle, const QString& text, QWidget* pParent)
{
    if (dwStyle & ES_MULTILINE)
    {
        auto* pEdit = new QPlainTextEdit(pParent);
        pEdit->setPlainText(text);
        pEdit->setReadOnly(dwStyle & ES_READONLY);
        // Tab moves on to the next control instead of typing a tab character.
        pEdit->setTabChangesFocus(true);
        return pEdit;
    }
    auto* pEdit = new QLineEdit(text, pParent);
    pEdit->setReadOnly(dwStyle & ES_READONLY);
    if (dwStyle & ES_CENTER)
        pEdit->setAlignment(Qt::AlignCenter);
    else if (dwStyle & ES_RIGHT)
        pEdit->setAlignment(Qt::AlignRight);
    if (dwStyle & ES_PASSWORD)
        pEdit->setEchoMode(QLineEdit::Password);
    return pEdit;
}

QWidget* CreateButton(DWORD dwStyle, const QString& text, QWidget* pParent)
{
    // Button types without a case of their own become push buttons.
    switch (dwStyle & BS_TYPEMASK)
    {
    case BS_GROUPBOX:
    {
        auto* pBox = new QGroupBox(text, pParent);
        // Group boxes lie behind the controls they frame, and never take their clicks.
        pBox->setAttribute(Qt::WA_TransparentForMouseEvents);
        return pBox;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    {
        auto* pRadio = new QRadioButton(text, pParent);
        pRadio->setAutoExclusive(false); // grouped by WS_GROUP, not by parent
        return pRadio;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
        return new QCheckBox(text, pParent);
    default:
    {
        auto* pButton = new QPushButton(text, pParent);
        // Qt makes push buttons inside a QDialog auto-default, so that the focused one would
        // answer Enter. With that off, the button style decides which one starts as the default.
        pButton->setAutoDefault(false);
        pButton->setDefault((dwStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        return pButton;
    }
    }
}

// Turns Qt signals into WM_COMMAND codes for the parent. The owner is looked up when the signal
// fires, not when it is connected, because SubclassWindow can hand the widget to another CWnd in
// between. The widget is also the connection's context, so the connection ends with it.
void ConnectNotifications(QWidget* pWidget)
{
    auto notify = [pWidget](WORD nCode)
    {
        if (CWnd* pWnd = CWnd::FromWidget(pWidget))
            pWnd->NotifyParentCommand(nCode);
    };
    // Qt emits clicked for a user's click and for click(), but not for setChecked, so
    // CButton::SetCheck sends no BN_CLICKED.
    if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget))
        QObject::connect(pButton, &QAbstractButton::clicked, pButton, [notify] { notify(BN_CLICKED); });
    else if (auto* pCombo = qobject_cast<QComboBox*>(pWidget))
        QObject::connect(pCombo, &QComboBox::activated, pCombo, [notify] { notify(CBN_SELCHANGE); });
    else if (auto* pLine = qobject_cast<QLineEdit*>(pWidget))
        // As the platform's edit: EN_CHANGE for typing and for SetWindowText alike.
        QObject::connect(pLine, &QLineEdit::textChanged, pLine, [notify] { notify(EN_CHANGE); });
}
} // namespace

// Builds the widget for a class name and then applies what all kinds share: the disabled state,
// the focus policy and the notifications. Class names without a branch here, null included, give a
// plain CQvWindow. The set of classes has to stay in step with QvNewControlObject, which makes the
// matching CWnd object.
QWidget* QvCreateControlWidget(const char* pszClass, DWORD dwStyle, DWORD dwExStyle, const char* pszText,
                               QWidget* pParent)
{
    const QString text = pszText ? ToQString(pszText) : QString();
    QWidget* pWidget = nullptr;
    if (IsClass(pszClass, WC_STATIC))
        pWidget = CreateStatic(dwStyle, dwExStyle, text, pParent);
    else if (IsClass(pszClass, WC_EDIT))
        pWidget = CreateEdit(dwStyle, text, pParent);
    else if (IsClass(pszClass, WC_BUTTON))
        pWidget = CreateButton(dwStyle, text, pParent);
    else if (IsClass(pszClass, WC_COMBOBOX))
    {
        auto* pCombo = new QComboBox(pParent);
        // The low two style bits hold the combo kind; CBS_DROPDOWN is the one with a text field to
        // type in.
        pCombo->setEditable((dwStyle & 0x3) == CBS_DROPDOWN);
        pWidget = pCombo;
    }
    else if (IsClass(pszClass, WC_LISTVIEW))
        pWidget = new CQvListView(dwStyle, pParent);
    else if (IsClass(pszClass, WC_TREEVIEW))
        pWidget = new CQvTreeView(dwStyle, pParent);
    else
    {
        // Without WS_CHILD the widget is a top-level window even when it has a parent.
        const bool bOwnWindow = !(dwStyle & WS_CHILD);
        pWidget = new CQvWindow(pParent, bOwnWindow ? Qt::Window : Qt::Widget);
        if (pszText)
            pWidget->setWindowTitle(text);
    }
    if (dwStyle & WS_DISABLED)
        pWidget->setEnabled(false);
    // Without WS_TABSTOP the widget keeps the policy Qt gave it, so it may still take the focus.
    pWidget->setFocusPolicy((dwStyle & WS_TABSTOP) ? Qt::StrongFocus : pWidget->focusPolicy());
    // Comes last, after the initial text is in place, so creating an edit with text sends no
    // EN_CHANGE.
    ConnectNotifications(pWidget);
    return pWidget;
}

// Returns a new object that is not yet bound to a window and belongs to the caller. Unknown and
// null class names give a plain CWnd.
CWnd* QvNewControlObject(const char* pszClass)
{
    if (IsClass(pszClass, WC_STATIC))
        return new CStatic();
    if (IsClass(pszClass, WC_EDIT))
        return new CEdit();
    if (IsClass(pszClass, WC_BUTTON))
        return new CButton();
    if (IsClass(pszClass, WC_COMBOBOX))
        return new CComboBox();
    if (IsClass(pszClass, WC_LISTVIEW))
        return new CListCtrl();
    if (IsClass(pszClass, WC_TREEVIEW))
        return new CTreeCtrl();
    return new CWnd();
}

// Puts a radio button into the group of the one before it, unless WS_GROUP starts a new group.
// With A and D carrying WS_GROUP and B and C not, calls in the order A, B, C, D give the groups
// A-B-C and D. Controls other than radio buttons are ignored.
void QvJoinRadioGroup(CWnd* pRadio, CWnd* pPrevious)
{
    auto* pButton = qobject_cast<QRadioButton*>(pRadio->GetWidget());
    if (!pButton)
        return;
    auto* pPrevButton = pPrevious ? qobject_cast<QRadioButton*>(pPrevious->GetWidget()) : nullptr;
    // A null or non-radio predecessor, or one without a group, also leads to a new group.
    QButtonGroup* pGroup = pPrevButton && !(pRadio->GetStyle() & WS_GROUP) ? pPrevButton->group() : nullptr;
    if (!pGroup)
    {
        // The parent widget owns the group, so it is deleted along with the buttons' parent.
        pGroup = new QButtonGroup(pButton->parentWidget());
        pGroup->setExclusive(true);
    }
    pGroup->addButton(pButton);
}

// Reads the text from wherever each widget kind keeps it; the last line covers plain windows. The
// widget must not be null.
QString QvWidgetText(const QWidget* pWidget)
{
    if (auto* p = qobject_cast<const QLineEdit*>(pWidget))
        return p->text();
    // Line ends become "\r\n" as Windows callers expect, so "a", a line break and "b" come back as
    // four characters.
    if (auto* p = qobject_cast<const QPlainTextEdit*>(pWidget))
        return p->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (auto* p = qobject_cast<const QAbstractButton*>(pWidget))
        return p->text();
    if (auto* p = qobject_cast<const QGroupBox*>(pWidget))
        return p->title();
    if (auto* p = qobject_cast<const QLabel*>(pWidget))
        return p->text();
    if (auto* p = qobject_cast<const QComboBox*>(pWidget))
        return p->currentText();
    return pWidget->windowTitle();
}

void QvSetWidgetText(QWidget* pWidget, const QString& text)
{
    if (auto* p = qobject_cast<QLineEdit*>(pWidget))
        return p->setText(text);
    // Reverses the line-end conversion of QvWidgetText. The work is done on a copy because replace
    // changes its string in place.
    if (auto* p = qobject_cast<QPlainTextEdit*>(pWidget))
        return p->setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    if (auto* p = qobject_cast<QAbstractButton*>(pWidget))
        return p->setText(text);
    if (auto* p = qobject_cast<QGroupBox*>(pWidget))
        return p->setTitle(text);
    if (auto* p = qobject_cast<QLabel*>(pWidget))
        return p->setText(text);
    if (auto* p = qobject_cast<QComboBox*>(pWidget))
    {
        if (p->isEditable())
            return p->setEditText(text);
        // In a list-only box the text selects an entry, ignoring case. If none matches, findText
        // gives -1 and the selection is cleared.
        return p->setCurrentIndex(p->findText(text, Qt::MatchFixedString));
    }
    pWidget->setWindowTitle(text);
}

// A scroll area draws its content in the viewport, so client coordinates have to leave out its
// frame and scroll bars.
QWidget* QvClientWidget(QWidget* pWidget)
{
    auto* pArea = qobject_cast<QAbstractScrollArea*>(pWidget);
    return pArea ? pArea->viewport() : pWidget;
}

// CStatic

BOOL CStatic::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_STATIC, lpszText, dwStyle, rect, pParentWnd, nID);
}

// CEdit

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_EDIT, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Handles both edit widgets; FALSE means there is no edit widget, for instance because the window
// does not exist.
BOOL CEdit::SetReadOnly(BOOL bReadOnly)
{
    if (auto* p = qobject_cast<QLineEdit*>(m_pWidget))
        p->setReadOnly(bReadOnly);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_pWidget))
        p->setReadOnly(bReadOnly);
    else
        return FALSE;
    // The stored style bit follows the widget, so the two agree on the read-only state.
    m_dwStyle = bReadOnly ? (m_dwStyle | ES_READONLY) : (m_dwStyle & ~ES_READONLY);
    return TRUE;
}

BOOL CEdit::IsReadOnly() const
{
    if (auto* p = qobject_cast<QLineEdit*>(m_pWidget))
        return p->isReadOnly();
    if (auto* p = qobject_cast<QPlainTextEdit*>(m_pWidget))
        return p->isReadOnly();
    return FALSE;
}

// Works on single-line edits only. The end is exclusive: SetSel(2, 5) selects the three characters
// from position 2. The pair 0 and -1 selects everything, and a negative start removes the
// selection.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL)
{
    auto* p = qobject_cast<QLineEdit*>(m_pWidget);
    if (!p)
        return;
    if (nStartChar == 0 && nEndChar == -1)
        return p->selectAll();
    if (nStartChar < 0)
        return p->deselect();
    p->setSelection(nStartChar, nEndChar - nStartChar);
}

// Both Qt calls replace the selected text, or insert at the cursor when nothing is selected.
void CEdit::ReplaceSel(LPCTSTR lpszNewText, BOOL)
{
    if (auto* p = qobject_cast<QLineEdit*>(m_pWidget))
        p->insert(ToQString(lpszNewText));
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_pWidget))
        p->insertPlainText(ToQString(lpszNewText));
}

void CEdit::SetLimitText(UINT nMax)
{
    // Zero means no special limit, which is 32767 characters, QLineEdit's own default.
    if (auto* p = qobject_cast<QLineEdit*>(m_pWidget))
        p->setMaxLength(nMax ? static_cast<int>(nMax) : 32767);
}

// CButton

BOOL CButton::Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_BUTTON, lpszCaption, dwStyle, rect, pParentWnd, nID);
}

// A button that cannot be checked, or a missing one, counts as unchecked.
int CButton::GetCheck() const
{
    auto* p = qobject_cast<QAbstractButton*>(m_pWidget);
    return p && p->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck)
{
    auto* p = qobject_cast<QAbstractButton*>(m_pWidget);
    if (!p)
        return;
    QButtonGroup* pGroup = p->group();
    // An exclusive group refuses to uncheck its last checked button.
    const bool bExclusive = pGroup && pGroup->exclusive();
    // Exclusivity is lifted just for the uncheck. Switching it back on checks nothing, so a group
    // can be left with no button chosen.
    if (bExclusive && !nCheck)
        pGroup->setExclusive(false);
    p->setChecked(nCheck != 0);
    if (bExclusive && !nCheck)
        pGroup->setExclusive(true);
}

UINT CButton::GetButtonStyle() const
{
    return m_dwStyle & BS_TYPEMASK;
}

// Acts as a user's click would: a disabled button does nothing.
void CButton::Click()
{
    auto* p = qobject_cast<QAbstractButton*>(m_pWidget);
    if (!p || !p->isEnabled())
        return;
    if (qobject_cast<QRadioButton*>(p) && p->isChecked())
        return (void)NotifyParentCommand(BN_CLICKED); // clicking a checked radio button keeps it checked
    // Emits clicked, which the connection from ConnectNotifications turns into BN_CLICKED.
    p->click();
}

// CComboBox

namespace
{
// Null when there is no widget or it is not a combo box; the methods below test for that first.
QComboBox* Combo(QWidget* p)
{
    return qobject_cast<QComboBox*>(p);
}
} // namespace

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_COMBOBOX, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Appends, or with CBS_SORT looks for the sorted place, and returns the index used.
int CComboBox::AddString(LPCTSTR lpszString)
{
    QComboBox* p = Combo(m_pWidget);
    if (!p)
        return CB_ERR;
    if (!(m_dwStyle & CBS_SORT))
        return InsertString(-1, lpszString);
    const CString text(lpszString);
    int n = 0;
    // Passing equal entries too puts a new duplicate after the old ones. Adding "B" to "a", "c"
    // stops at "c" and gives index 1.
    while (n < p->count() && gbk::CompareNoCase(GetLBText(n).View(), text.View()) <= 0)
        ++n;
    return InsertString(n, lpszString);
}

// A negative index appends; one beyond the count fails with CB_ERR.
int CComboBox::InsertString(int nIndex, LPCTSTR lpszString)
{
    QComboBox* p = Combo(m_pWidget);
    if (!p || nIndex > p->count())
        return CB_ERR;
    const int n = nIndex < 0 ? p->count() : nIndex;
    const int nSel = p->currentIndex();
    // Qt may select the first entry added to an empty box by itself. The signals stay blocked
    // until the old selection is back, so listeners do not see that jump.
    const QSignalBlocker block(p);
    p->insertItem(n, ToQString(lpszString));
    // Adding an entry never selects it.
    p->setCurrentIndex(nSel >= n ? nSel + 1 : nSel);
    if (nSel < 0)
        p->setCurrentIndex(-1);
    return n;
}

int CComboBox::DeleteString(UINT nIndex)
{
    QComboBox* p = Combo(m_pWidget);
    if (!p || static_cast<int>(nIndex) >= p->count())
        return CB_ERR;
    p->removeItem(static_cast<int>(nIndex));
    // The result is the number of entries left, not the index removed.
    return p->count();
}

void CComboBox::ResetContent()
{
    if (QComboBox* p = Combo(m_pWidget))
        p->clear();
}

int CComboBox::GetCount() const
{
    QComboBox* p = Combo(m_pWidget);
    // CB_ERR is negative, so the search loops below simply do not run when there is no widget.
    return p ? p->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    QComboBox* p = Combo(m_pWidget);
    // Qt reports no selection as -1, which equals CB_ERR.
    return p ? p->currentIndex() : CB_ERR;
}

// An index out of range clears the selection and still returns CB_ERR, so after SetCurSel(-1) that
// result does not mean that nothing happened.
int CComboBox::SetCurSel(int nSelect)
{
    QComboBox* p = Combo(m_pWidget);
    if (!p)
        return CB_ERR;
    if (nSelect < 0 || nSelect >= p->count())
    {
        p->setCurrentIndex(-1);
        return CB_ERR;
    }
    p->setCurrentIndex(nSelect);
    return nSelect;
}

// An index out of range leaves rString empty.
void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    rString = GetLBText(nIndex);
}

CString CComboBox::GetLBText(int nIndex) const
{
    QComboBox* p = Combo(m_pWidget);
    if (!p || nIndex < 0 || nIndex >= p->count())
        return CString();
    return FromQString(p->itemText(nIndex));
}

int CComboBox::GetLBTextLen(int nIndex) const
{
    QComboBox* p = Combo(m_pWidget);
    if (!p || nIndex < 0 || nIndex >= p->count())
        return CB_ERR;
    // Measured on the converted CString rather than the QString, so the length fits the text that
    // GetLBText returns.
    return GetLBText(nIndex).GetLength();
}

// Compares whole entries without regard to case, starting after nStartAfter and wrapping round.
// With four entries and nStartAfter 1 the order is 2, 3, 0, 1; passing -1 starts at the top. An
// empty box skips the loop, so the remainder is never taken by zero.
int CComboBox::FindStringExact(int nStartAfter, LPCTSTR lpszString) const
{
    const int nCount = GetCount();
    const CString text(lpszString);
    for (int i = 0; i < nCount; ++i)
    {
        const int n = (nStartAfter + 1 + i) % nCount;
        if (gbk::CompareNoCase(GetLBText(n).View(), text.View()) == 0)
            return n;
    }
    return CB_ERR;
}

// Searches in the same order as FindStringExact, but an entry fits as soon as it begins with the
// text.
int CComboBox::FindString(int nStartAfter, LPCTSTR lpszString) const
{
    const int nCount = GetCount();
    const CString text(lpszString);
    for (int i = 0; i < nCount; ++i)
    {
        const int n = (nStartAfter + 1 + i) % nCount;
        const CString entry = GetLBText(n);
        // Entries shorter than the text are ruled out before the prefix is cut.
        if (entry.GetLength() >= text.GetLength() &&
            gbk::CompareNoCase(entry.View().substr(0, static_cast<size_t>(text.GetLength())), text.View()) ==
                0)
            return n;
    }
    return CB_ERR;
}

// Sends no CBN_SELCHANGE, because the selection is changed from code.
int CComboBox::SelectString(int nStartAfter, LPCTSTR lpszString)
{
    const int n = FindString(nStartAfter, lpszString);
    return n == CB_ERR ? CB_ERR : SetCurSel(n);
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const
{
    QComboBox* p = Combo(m_pWidget);
    if (!p || nIndex < 0 || nIndex >= p->count())
        return static_cast<DWORD_PTR>(CB_ERR);
    // An entry whose data was never set reads as 0.
    return static_cast<DWORD_PTR>(p->itemData(nIndex).toULongLong());
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData)
{
    QComboBox* p = Combo(m_pWidget);
    if (!p || nIndex < 0 || nIndex >= p->count())
        return CB_ERR;
    // Stored as a 64-bit unsigned value, the type that GetItemData reads back, so a pointer
    // survives the round trip.
    p->setItemData(nIndex, QVariant::fromValue(static_cast<qulonglong>(dwItemData)));
    return 0;
}

// Stands in for a user's choice: it does nothing on a disabled box, and it sends the notification
// itself since SetCurSel does not. Choosing the entry already selected notifies as well.
void CComboBox::ChooseEntry(int nIndex)
{
    if (!m_pWidget || !m_pWidget->isEnabled() || SetCurSel(nIndex) == CB_ERR)
        return;
    NotifyParentCommand(CBN_SELCHANGE);
}
