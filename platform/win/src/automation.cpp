/*
 * Keeps prepared answers for message boxes, menus and dialogs, plus records of the ones that came
 * up, in one process-wide state object. Answers are queued ahead of time; the Take functions
 * remove them one by one and return false when nothing fits, which leaves the caller to decide
 * what to do. The Record functions append to histories that the accessors expose by reference.
 * There is no locking, so all calls belong on one thread.
 */
#include "platform/automation.h"

#include "wndmap.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

namespace
{
struct CState
{
    std::deque<int> messageBoxAnswers;
    std::deque<UINT> menuAnswers;
    // The first member is the template ID the script is meant for; 0 fits any dialog.
    std::deque<std::pair<UINT, CDialogScript>> dialogScripts;
    std::vector<CMessageBoxRecord> messageBoxes;
    std::vector<CMenuRecord> menus;
    std::vector<CDialogRecord> dialogs;
    // Empty until SetStrict is called, so that an explicit false differs from no choice at all.
    std::optional<bool> strict;
};

CState& State()
{
    // Allocated on first use and never freed, so it stays usable while other static objects are
    // being destroyed.
    static auto* s_state = new CState();
    return *s_state;
}

// An unset variable reads as empty text, never as null, because callers build a std::string from
// the result.
const char* StrictSetting()
{
    const char* psz = std::getenv("QV_AUTOMATION_STRICT");
    return psz ? psz : "";
}
} // namespace

CDialogScript& CDialogScript::SetText(UINT nID, const char* pszText)
{
    // Actions are stored in call order, and returning the script itself lets calls be chained.
    m_actions.push_back({Action::Text, nID, CString(pszText), 0, {}});
    return *this;
}

CDialogScript& CDialogScript::CheckRadio(UINT nID)
{
    m_actions.push_back({Action::Radio, nID, CString(), 0, {}});
    return *this;
}

CDialogScript& CDialogScript::Press(UINT nID)
{
    m_actions.push_back({Action::Button, nID, CString(), 0, {}});
    return *this;
}

CDialogScript& CDialogScript::ChooseComboEntry(UINT nID, int nIndex)
{
    m_actions.push_back({Action::Combo, nID, CString(), nIndex, {}});
    return *this;
}

CDialogScript& CDialogScript::Call(std::function<void(CDialog*)> fn)
{
    // A callback addresses no single control, so its ID is 0.
    m_actions.push_back({Action::Callback, 0, CString(), 0, std::move(fn)});
    return *this;
}

void CAutomation::AnswerNextMessageBox(int nResult)
{
    State().messageBoxAnswers.push_back(nResult);
}
void CAutomation::ChooseNextMenuItem(UINT nID)
{
    State().menuAnswers.push_back(nID);
}
void CAutomation::ScriptNextDialog(UINT nTemplateID, CDialogScript script)
{
    State().dialogScripts.emplace_back(nTemplateID, std::move(script));
}

// The reference is to the live list: a later record may move its elements, so don't hold on to one
// of them.
const std::vector<CMessageBoxRecord>& CAutomation::MessageBoxes()
{
    return State().messageBoxes;
}
const std::vector<CMenuRecord>& CAutomation::Menus()
{
    return State().menus;
}
const std::vector<CDialogRecord>& CAutomation::Dialogs()
{
    return State().dialogs;
}
int CAutomation::PendingMessageBoxAnswers()
{
    return static_cast<int>(State().messageBoxAnswers.size());
}
int CAutomation::PendingMenuAnswers()
{
    return static_cast<int>(State().menuAnswers.size());
}
int CAutomation::PendingDialogScripts()
{
    return static_cast<int>(State().dialogScripts.size());
}

void CAutomation::Reset()
{
    CState& s = State();
    // Also drops the SetStrict choice, so IsStrict falls back to the environment.
    s = CState();
}

// An explicit SetStrict wins, then the environment: "0" turns strictness off and other non-empty
// text, "abort" included, turns it on. With neither, it is on for an offscreen application.
bool CAutomation::IsStrict()
{
    if (State().strict)
        return *State().strict;
    const std::string setting = StrictSetting();
    if (setting == "0")
        return false;
    if (!setting.empty())
        return true;
    return QGuiApplication::instance() && QvIsOffscreen();
}

void CAutomation::SetStrict(bool bStrict)
{
    State().strict = bStrict;
}

// Leaves nResult untouched when no answer is queued.
bool CAutomation::TakeMessageBoxAnswer(int& nResult)
{
    auto& q = State().messageBoxAnswers;
    if (q.empty())
        return false;
    nResult = q.front();
    q.pop_front();
    return true;
}

void CAutomation::RecordMessageBox(const CMessageBoxRecord& record)
{
    State().messageBoxes.push_back(record);
}

bool CAutomation::TakeMenuAnswer(UINT& nID)
{
    auto& q = State().menuAnswers;
    if (q.empty())
        return false;
    nID = q.front();
    q.pop_front();
    return true;
}

void CAutomation::RecordMenu(const CMenuRecord& record)
{
    State().menus.push_back(record);
}

// Takes the first script that fits, not simply the front one. With scripts queued for 5 and then
// 0, a dialog with template 7 takes the second, and the one for 5 stays queued.
bool CAutomation::TakeDialogScript(UINT nTemplateID, CDialogScript& script)
{
    auto& q = State().dialogScripts;
    for (auto it = q.begin(); it != q.end(); ++it)
    {
        if (it->first == 0 || it->first == nTemplateID)
        {
            script = std::move(it->second);
            q.erase(it);
            return true;
        }
    }
    return false;
}

// The returned index is what SetDialogResult and AddDialogFailure expect; it loses its meaning
// after Reset.
int CAutomation::RecordDialog(const CDialogRecord& record)
{
    State().dialogs.push_back(record);
    return static_cast<int>(State().dialogs.size()) - 1;
}

void CAutomation::SetDialogResult(int nIndex, int nResult)
{
    auto& dialogs = State().dialogs;
    if (nIndex >= 0 && nIndex < static_cast<int>(dialogs.size()))
        dialogs[static_cast<size_t>(nIndex)].nResult = nResult;
}

void CAutomation::AddDialogFailure(int nIndex, const CString& strFailure)
{
    auto& dialogs = State().dialogs;
    if (nIndex >= 0 && nIndex < static_cast<int>(dialogs.size()))
        dialogs[static_cast<size_t>(nIndex)].failures.push_back(strFailure);
    // Printed even when the index is out of range and no record could take the failure.
    std::fprintf(stderr, "qvwin automation: dialog action failed: %s\n", strFailure.ToUtf8().c_str());
}

void CAutomation::ReportUnanswered(const char* pszWhat, const CString& strDetail)
{
    // One line per box: a text of several lines is joined, so a log reads one problem a line.
    std::string strLine = strDetail.ToUtf8();
    for (char& c : strLine)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "qvwin automation: unanswered %s: %s\n", pszWhat, strLine.c_str());
    // Depends on the environment alone: SetStrict(true) does not make this abort.
    if (std::string(StrictSetting()) == "abort")
        std::abort();
}
