// How a tree of view items is stored as flat rows: every row names its parent by a path of labels,
// each closed by a backslash; a top-level item's path is the view name itself.
#pragma once

#include "platform/cstring.h"

class CViewPaths
{
public:
    // Whether an item with this path is a top-level item: the path equals the view name,
    // ignoring letter case, or is empty. "A\" in view "A" is not top-level.
    static bool IsTopLevelPath(const CString& strViewName, const CString& strPathName);
    // The path to use for an item whose caller holds an empty path: the view name.
    static CString EffectivePath(const CString& strViewName, const CString& strPathName);
    // The PathName of the item's children: "Code\" for a top-level item, else PathName + Code + "\".
    // It is also the path by which Locate names the item.
    static CString ChildPrefix(const CString& strViewName, const CString& strPathName,
                               const CString& strCode);
    // A LIKE pattern matching every text that starts with strPrefix, for "LIKE ? ESCAPE '!'":
    // '%', '_' and '!' of the prefix are escaped with '!' (only at character starts), '%' appended.
    static CString EscapeLikePrefix(const CString& strPrefix);
    // The escape character the patterns above use (cannot be a GBK trail byte).
    static constexpr char LikeEscape = '!';
};
