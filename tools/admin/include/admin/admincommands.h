// The verbs of qvpdm-admin that manage users, rights and view grants on an open database. Each
// checks what it is given against the database first and refuses in words (CAdminError), so a
// refused command changes nothing; the driver's own message is never the answer to a plain mistake.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <cstdio>
#include <functional>
#include <vector>

// A refusal or failure to print as it stands (GBK).
struct CAdminError
{
    CString strText;
};

class CAdminCommands
{
public:
    explicit CAdminCommands(const _ConnectionPtr& pConnection, FILE* pOut = stdout);

    void AddUser(const CString& strLogin, const CString& strName);
    void Grant(const CString& strLogin, const CString& strRight);
    void Revoke(const CString& strLogin, const CString& strRight);
    // Sets the user's maintenance right on the view, ending on strUntil ("YYYYMMDD", empty: no end);
    // a grant the user holds already gets the new end date. An end before strToday is warned of.
    void GrantView(const CString& strView, const CString& strLogin, const CString& strUntil,
                   const CString& strToday);
    void RevokeView(const CString& strView, const CString& strLogin);
    // A new view without items; its root shows strPrompt (empty: the name). The first view of an
    // installation whose default view names none becomes the default.
    void AddView(const CString& strView, const CString& strPrompt);
    // Renames the view with its items, grants and the default-view setting, in one transaction;
    // strPrompt, when given, is the root's new label.
    void RenameView(const CString& strView, const CString& strNewName, const CString& strPrompt);
    // Removes a view with its grants. One with items only with bWithItems: without bYes that counts
    // them and changes nothing; with it, they go with their documents and file-server folders
    // through the view's own deletion, all rows in one transaction.
    void RemoveView(const CString& strView, bool bWithItems, bool bYes);
    // A view nobody maintains is shown to nobody: the one running the command gets the grant when
    // he is a registered user and may write it, else the grant-view line to run is printed.
    void OfferMaintenance(const CString& strView);
    // Users with their rights, views, and view grants (an expired one marked), strToday "YYYYMMDD".
    void List(const CString& strToday);
    // The view's name as stored; refuses a name no view has.
    CString RequireView(const CString& strView);

private:
    CString RequireUser(const CString& strLogin);
    long long Count(const CSqlStatement& statement);
    void RunInTransaction(const std::vector<CSqlStatement>& statements,
                          const std::function<void()>& andThen = {});
    void RemoveViewWithItems(const CString& strView, const std::vector<CSqlStatement>& rowStatements);
    CString FirstText(const CSqlStatement& statement);
    void Print(const CString& strLine);

    _ConnectionPtr m_pConnection;
    FILE* m_pOut;
};
