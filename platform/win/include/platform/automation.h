// Answers in place of the user, and a record of what was shown. Tests and scripted runs of the host
// queue answers before the code under test opens a message box, a popup menu or a modal dialog:
//
//   CAutomation::Reset();
//   CAutomation::AnswerNextMessageBox(IDYES);
//   CAutomation::ChooseNextMenuItem(4);                     // 0: dismiss the menu
//   CAutomation::ScriptNextDialog(307, CDialogScript()       // 0 instead of 307: any dialog
//       .SetText(1046, "name").CheckRadio(1198).Press(IDOK));
//   ... run the code ...
//   CAutomation::MessageBoxes()[0].strText, .Icon(), .Buttons(), .nResult
//   CAutomation::Menus()[0].entries[2].IsSeparator()
//
// Answers are used in the order they were queued. Without an answer the real Qt widget appears,
// except in strict mode, which is on when QV_AUTOMATION_STRICT=1, and on Qt's offscreen platform
// unless QV_AUTOMATION_STRICT=0: there an unanswered message box returns its safe answer (IDOK for
// MB_OK, IDCANCEL, IDNO), an unanswered menu returns 0, an unanswered dialog ends with IDCANCEL; each
// is recorded as unanswered and reported on stderr. QV_AUTOMATION_STRICT=abort aborts instead.
#pragma once

#include "platform/cstring.h"
#include "platform/windef.h"

#include <functional>
#include <vector>

class CDialog;

struct CMessageBoxRecord
{
    CString strText;
    CString strCaption;
    UINT nType = 0;
    int nResult = 0;
    bool bAnswered = false;
    UINT Icon() const { return nType & MB_ICONMASK; }
    UINT Buttons() const { return nType & MB_TYPEMASK; }
};

struct CMenuEntryRecord
{
    UINT nFlags = 0;
    UINT nID = 0;
    CString strText;
    bool IsSeparator() const { return (nFlags & MF_SEPARATOR) != 0; }
    bool IsGrayed() const { return (nFlags & (MF_GRAYED | MF_DISABLED)) != 0; }
};

struct CMenuRecord
{
    std::vector<CMenuEntryRecord> entries;
    POINT pt{0, 0};
    UINT nFlags = 0;
    UINT nResult = 0;    // the id returned (0: dismissed, or the answer named a grayed/missing entry)
    UINT nRequested = 0; // the queued answer
    bool bAnswered = false;
};

struct CDialogRecord
{
    UINT nTemplateID = 0;
    CString strCaption; // as shown, after OnInitDialog
    int nResult = -1;   // what DoModal returned (-1 while it runs)
    bool bScripted = false;
    std::vector<CString> failures; // actions that could not run (missing or disabled control, ...)
};

// Actions run in order right after OnInitDialog; the dialog keeps running when they leave it open.
class CDialogScript
{
public:
    // Types into an edit (refused when it is read-only or disabled); sets a static's or combo box's text.
    CDialogScript& SetText(UINT nID, const char* pszText);
    CDialogScript& CheckRadio(UINT nID);                   // a user's click on the radio button
    CDialogScript& Press(UINT nID);                        // a user's click on the button (IDOK, ...)
    CDialogScript& ChooseComboEntry(UINT nID, int nIndex); // a user's choice, CBN_SELCHANGE
    CDialogScript& Call(std::function<void(CDialog*)> fn);

    struct Action
    {
        enum Kind
        {
            Text,
            Radio,
            Button,
            Combo,
            Callback
        } kind;
        UINT nID;
        CString strText;
        int nIndex;
        std::function<void(CDialog*)> fn;
    };
    std::vector<Action> m_actions;
};

class CAutomation
{
public:
    static void AnswerNextMessageBox(int nResult);
    static void ChooseNextMenuItem(UINT nID);
    static void ScriptNextDialog(UINT nTemplateID, CDialogScript script);

    static const std::vector<CMessageBoxRecord>& MessageBoxes();
    static const std::vector<CMenuRecord>& Menus();
    static const std::vector<CDialogRecord>& Dialogs();
    // Answers queued but not used yet.
    static int PendingMessageBoxAnswers();
    static int PendingMenuAnswers();
    static int PendingDialogScripts();

    static void Reset(); // drops queued answers and records
    static bool IsStrict();
    static void SetStrict(bool bStrict); // overrides the environment until Reset

    // Platform internals: the message box, menu and dialog code ask here first.
    static bool TakeMessageBoxAnswer(int& nResult);
    static void RecordMessageBox(const CMessageBoxRecord& record);
    static bool TakeMenuAnswer(UINT& nID);
    static void RecordMenu(const CMenuRecord& record);
    static bool TakeDialogScript(UINT nTemplateID, CDialogScript& script);
    static int RecordDialog(const CDialogRecord& record); // index for SetDialogResult
    static void SetDialogResult(int nIndex, int nResult);
    static void AddDialogFailure(int nIndex, const CString& strFailure);
    static void ReportUnanswered(const char* pszWhat, const CString& strDetail);
};
