// qvpdm-admin bin: the recycle bin's retention, its entries, their restore and purge, as the
// view's bin dialog does them. Refusals are CAdminError.
#pragma once

#include "platform/cstring.h"

#include <cstdio>

class CQVDBConnect;

class CBinCommands
{
public:
    explicit CBinCommands(CQVDBConnect* pDBConnect, FILE* pOut = stdout);

    // Shows the retention, or sets it (whole days, 0: deletions are for good).
    void Retention(const CString& strDays);
    // The entries of the view (empty: of all views), oldest first, with their days left.
    void List(const CString& strView);
    // The entry back at its place, or below strUnder (a PathName, "" for the old place) with
    // strLabel (empty: its own), for who may maintain its view.
    void Restore(const CString& strEntry, const CString& strUnder, const CString& strLabel);
    // The entry for good (the administrator's, before its time), or every entry past the retention.
    void Purge(const CString& strEntry);

private:
    void PrintLeft(const void* pBin); // what a CRecycleBin could not move
    void Print(const CString& strLine);

    CQVDBConnect* m_pDBConnect;
    FILE* m_pOut;
};
