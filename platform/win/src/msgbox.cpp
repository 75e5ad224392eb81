/*
 * Answers message boxes and records each one. An answer supplied by automation comes first;
 * without one, strict mode reports the box and takes the least harmful answer, and otherwise a Qt
 * box asks the user. Whichever way the result came about, the text, caption, type and result are
 * recorded before it is returned. Both AfxMessageBox forms go through MessageBox with no owner
 * window and the default caption.
 */
#include "platform/msgbox.h"

#include "platform/automation.h"
#include "platform/module.h"
#include "platform/qtbridge.h"
#include "platform/winapp.h"
#include "pointerstate.h"

#include <QMessageBox>

namespace
{
// The answer that changes nothing: what a box answers when nobody can.
int SafeAnswer(UINT nType)
{
    // The mask strips the icon and default-button bits, leaving the button set.
    switch (nType & MB_TYPEMASK)
    {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    // This set has no Cancel button, so Abort stands in for it.
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDCANCEL;
    }
}

CString DefaultCaption()
{
    CString strTitle;
    // The string resource wins over the application's name; with neither, the caption is empty.
    if (AfxLoadString(AFX_IDS_APP_TITLE, strTitle))
        return strTitle;
    CWinApp* pApp = AfxGetApp();
    return pApp && pApp->m_pszAppName ? CString(pApp->m_pszAppName) : CString();
}

int RunQtBox(HWND hWnd, const CString& strText, const CString& strCaption, UINT nType)
{
    AfxEnsureApplication();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (nType & MB_ICONMASK)
    {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONASTERISK:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    struct Choice
    {
        QMessageBox::StandardButton button;
        int nResult;
    };
    // The order matters: the default-button number in nType is an index into this list.
    std::vector<Choice> choices;
    switch (nType & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        choices = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        choices = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices)
        buttons |= c.button;
    QWidget* pParent = AfxGetWidget(hWnd);
    QMessageBox box(icon, ToQString(strCaption), ToQString(strText), buttons,
                    pParent ? pParent->window() : nullptr);
    // The default button is stored from bit 8 up: MB_DEFBUTTON2 is 0x100, which gives index 1, the
    // No of a Yes/No box. An index past the end, such as 2 with two buttons, falls back to the
    // first.
    const size_t nDefault = (nType & MB_DEFMASK) >> 8;
    box.setDefaultButton(choices[nDefault < choices.size() ? nDefault : 0].button);
    // Has to be alive during exec, so that a wait cursor set by the caller does not cover the box.
    CUserTurnCursor cursor;
    const int nClicked = box.exec();
    for (const Choice& c : choices)
    {
        if (c.button == nClicked)
            return c.nResult;
    }
    // Reached when exec returns something that is not among the offered buttons.
    return SafeAnswer(nType);
}
} // namespace

int MessageBox(HWND hWnd, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    CMessageBoxRecord record;
    record.strText = lpszText;
    // A null caption asks for the default one; an empty caption is kept as given.
    record.strCaption = lpszCaption ? CString(lpszCaption) : DefaultCaption();
    record.nType = nType;
    if (CAutomation::TakeMessageBoxAnswer(record.nResult))
        record.bAnswered = true;
    else if (CAutomation::IsStrict())
    {
        CAutomation::ReportUnanswered("message box", record.strText);
        record.nResult = SafeAnswer(nType);
    }
    else
        record.nResult = RunQtBox(hWnd, record.strText, record.strCaption, nType);
    CAutomation::RecordMessageBox(record);
    return record.nResult;
}

// The unnamed last parameter is accepted and ignored.
int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    return MessageBox(nullptr, lpszText, nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT)
{
    // The loaded text is a temporary that lives until MessageBox returns, which is long enough
    // because the record takes its own copy.
    return MessageBox(nullptr, AfxLoadString(nIDPrompt), nullptr, nType);
}
