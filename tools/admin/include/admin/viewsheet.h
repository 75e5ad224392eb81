// The layout of a view in a table file, shared by export-view and import-view: one row per item,
// parent before child; the path column holds the labels above the item counted from the exported
// item (empty for it and its siblings), each closed by a backslash as the stored paths are.
#pragma once

#include "platform/ado.h"
#include "platform/cstring.h"

#include <vector>

class CViewSheet
{
public:
    enum EColumn
    {
        ColPath,
        ColLabel,
        ColNumber,
        ColCreateWay,
        ColPartCode,
        ColProductCode,
        ColRemark,
        ColOther1, // .. ColOther1 + 3, headed by the installation's captions
        ColumnCount = ColOther1 + 4
    };
    enum EFormat
    {
        Csv,
        Xlsx,
        Unknown
    };
    static EFormat FormatOf(const CString& strFile); // by the name's ending, letter case ignored
    // The heading row: the seven fixed heads and the four captions of the installation's INI file.
    static std::vector<CString> Heads();
    // Empty when the row is a heading this tool can read, else what is wrong with it.
    static CString CheckHeads(const std::vector<CString>& cells);

    // An item named by its full path ("A\B\", each label closed by a backslash) in a view.
    struct CPlace
    {
        CString strPathName;
        CString strCode;
        CString strCreateWay;
        CString ChildPrefix(const CString& strView) const;
    };
    // The item at strFullPath as stored (its own letter case); throws CAdminError when the view has
    // no such item or the path is not one.
    static CPlace FindItem(const _ConnectionPtr& pConnection, const CString& strView,
                           const CString& strFullPath);
    // The labels of a path written with closing backslashes; false when it is not such a path
    // (text behind the last backslash). An empty path has no labels.
    static bool SplitPath(const CString& strPath, std::vector<CString>& labels);
    // Throws CAdminError when the database has no view of this name.
    static void RequireView(const _ConnectionPtr& pConnection, const CString& strView);
};
