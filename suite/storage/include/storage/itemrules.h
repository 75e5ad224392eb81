// The rules that decide about a view's rows, each written once: how an item was made, where its
// folder lies on the file server, how its number is made, and how long the change records are
// kept. Which path is the top level, and a path's parts, are CViewPaths'.
#pragma once

#include "platform/cstring.h"

#include <vector>

class CItemRules
{
public:
    // CreateWay: "H" (or nothing, as rows written by other programs have it) is an item made by
    // hand, which may hold items; "A" is an item bound to a part, shown as a leaf. Both compare
    // exactly, as the tree load always has.
    static const char* ByHandWay() { return "H"; }
    static const char* PartBoundWay() { return "A"; }
    static bool IsByHand(const CString& strCreateWay) { return strCreateWay.IsEmpty() || strCreateWay == "H"; }
    static bool IsPartBound(const CString& strCreateWay) { return strCreateWay == "A"; }

    // The folder of the item folders, and one item's folder, below the file server's root.
    static const char* ItemsFolder() { return "/Qv/Resource/"; }
    static CString ItemFolder(const CString& strUpCode) { return ItemsFolder() + strUpCode + "/"; }
    // The item folder's path below strRoot ("/" on the local folder, the FTP root otherwise).
    static CString ItemFolderBelow(const CString& strRoot, const CString& strUpCode);

    // An item number is the server's date (YYYYMMDD) and a sequence of at least four digits; a new
    // item takes the smallest sequence no stored number (rows and pending removals) of that date
    // bears.
    static int SequenceOf(const CString& strNumber, int nPrefixLength);
    static CString FormatSequence(int nSequence);
    // The smallest positive sequence none of used equals: gaps first, else one past the top.
    static int FirstFreeSequence(const std::vector<int>& used);
    // The nWanted smallest positive sequences not in taken, rising.
    static std::vector<int> FreeSequences(std::vector<int> taken, size_t nWanted);

    // Change records are pruned by the writers after this many days (by the server's clock); a
    // view that read none for nearly as long reads itself again rather than miss pruned ones.
    static int ChangeRetentionDays() { return 7; }
    static int ChangesSurelyKeptDays() { return ChangeRetentionDays() - 1; }
};
