// Message maps: each class that handles messages declares a static table of entries, message or
// notification code plus control id to member handler, chained to its base class's table.
//
//   class CMyView : public CDialog {
//       ...
//       int OnCreate(LPCREATESTRUCT lpcs);
//       void OnSize(UINT nType, int cx, int cy);
//       LRESULT OnRelayout(WPARAM wParam, LPARAM lParam);
//       void OnSelChangeCombo();
//       void OnSelChangedTree(NMHDR* pNMHDR, LRESULT* pResult);
//       DECLARE_MESSAGE_MAP()
//   };
//
//   BEGIN_MESSAGE_MAP(CMyView, CDialog)
//       ON_WM_CREATE()
//       ON_WM_SIZE()
//       ON_MESSAGE(WM_USER + 1000, OnRelayout)
//       ON_CBN_SELCHANGE(1000, OnSelChangeCombo)
//       ON_NOTIFY(TVN_SELCHANGED, 11000, OnSelChangedTree)
//   END_MESSAGE_MAP()
//
// Handlers may be private: the table is built inside a member function of the class.
#pragma once

#include "platform/windef.h"

class CCmdTarget;

// What an entry matches.
enum class EMsgKind
{
    End,     // closes a table
    Message, // nMessage, any sender
    Command, // WM_COMMAND with notification nCode from control nID (menu/button commands: BN_CLICKED)
    Notify,  // WM_NOTIFY with NMHDR::code nCode from control nID
};

struct CMessageMapEntry
{
    using Thunk = LRESULT (*)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);
    EMsgKind kind;
    UINT nMessage; // Message only
    UINT nCode;    // Command / Notify
    UINT nID;      // Command / Notify
    Thunk pfn;
};

struct CMessageMap
{
    const CMessageMap* (*pfnGetBaseMap)(); // null for the root of the chain
    const CMessageMapEntry* lpEntries;
};

// Finds the entry for a message along the chain, most derived class first; null if none.
const CMessageMapEntry* AfxFindMessageEntry(const CMessageMap* pMap, UINT nMessage, WPARAM wParam,
                                            LPARAM lParam);

class CCmdTarget
{
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Runs the handler of the message map for this message; FALSE if no entry matches.
    BOOL OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // Wait cursor for the duration of a command (nests with CWaitCursor).
    void BeginWaitCursor();
    void EndWaitCursor();

protected:
    static const CMessageMap* GetThisMessageMap();
    virtual const CMessageMap* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const CMessageMap* GetThisMessageMap();                                                           \
    const CMessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const CMessageMap* theClass::GetMessageMap() const                                                       \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const CMessageMap* theClass::GetThisMessageMap()                                                         \
    {                                                                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        using TheBaseClass = baseClass;                                                                      \
        static const CMessageMapEntry s_entries[] = {

#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        EMsgKind::End, 0, 0, 0, nullptr                                                                      \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const CMessageMap s_map = {&TheBaseClass::GetThisMessageMap, s_entries};                          \
    return &s_map;                                                                                           \
    }

#define QV_THIS(p) static_cast<ThisClass*>(p)

// int OnCreate(LPCREATESTRUCT)
#define ON_WM_CREATE()                                                                                       \
    {EMsgKind::Message, WM_CREATE, 0, 0, [](CCmdTarget* p, WPARAM, LPARAM l) -> LRESULT {                    \
         return QV_THIS(p)->OnCreate(reinterpret_cast<LPCREATESTRUCT>(l));                                   \
     }},

// void OnSize(UINT nType, int cx, int cy)
#define ON_WM_SIZE()                                                                                         \
    {EMsgKind::Message, WM_SIZE, 0, 0,                                                                       \
     [](CCmdTarget* p, WPARAM w, LPARAM l) -> LRESULT                                                        \
     {                                                                                                       \
         QV_THIS(p)->OnSize(static_cast<UINT>(w), static_cast<short>(LOWORD(l)),                             \
                            static_cast<short>(HIWORD(l)));                                                  \
         return 0;                                                                                           \
     }},

// void OnDestroy()
#define ON_WM_DESTROY()                                                                                      \
    {EMsgKind::Message, WM_DESTROY, 0, 0,                                                                    \
     [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT                                                            \
     {                                                                                                       \
         QV_THIS(p)->OnDestroy();                                                                            \
         return 0;                                                                                           \
     }},

// LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn)                                                                       \
    {EMsgKind::Message, static_cast<UINT>(message), 0, 0,                                                    \
     [](CCmdTarget* p, WPARAM w, LPARAM l) -> LRESULT { return QV_THIS(p)->memberFxn(w, l); }},

// void memberFxn()
#define ON_CONTROL(code, id, memberFxn)                                                                      \
    {EMsgKind::Command, 0, static_cast<UINT>(code), static_cast<UINT>(id),                                   \
     [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT                                                            \
     {                                                                                                       \
         QV_THIS(p)->memberFxn();                                                                            \
         return 0;                                                                                           \
     }},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

// void memberFxn(NMHDR* pNMHDR, LRESULT* pResult)
#define ON_NOTIFY(code, id, memberFxn)                                                                       \
    {EMsgKind::Notify, 0, static_cast<UINT>(code), static_cast<UINT>(id),                                    \
     [](CCmdTarget* p, WPARAM, LPARAM l) -> LRESULT                                                          \
     {                                                                                                       \
         LRESULT result = 0;                                                                                 \
         QV_THIS(p)->memberFxn(reinterpret_cast<NMHDR*>(l), &result);                                        \
         return result;                                                                                      \
     }},
