#include "storage/itemrules.h"

#include <algorithm>
#include <cstdlib>

CString CItemRules::ItemFolderBelow(const CString& strRoot, const CString& strUpCode)
{
    // No root, or "\\", is the server's root; the connection takes either separator.
    const CString strBase = strRoot.IsEmpty() || strRoot == "\\" ? CString("/") : strRoot;
    return strBase + (strBase.Right(1) == "/" ? "" : "/") + CString(ItemsFolder()).Mid(1) + strUpCode;
}

// The part behind the prefix read as the editor always read it: leading spaces, a sign, digits.
int CItemRules::SequenceOf(const CString& strNumber, int nPrefixLength)
{
    const int nRest = strNumber.GetLength() - nPrefixLength;
    if (nRest <= 0)
        return 0;
    const long long n = std::strtoll(strNumber.Right(nRest), nullptr, 10);
    return (n < 0 || n > 0x7FFFFFFF) ? 0 : static_cast<int>(n);
}

CString CItemRules::FormatSequence(int nSequence)
{
    CString strText = CString::Formatted("%d", nSequence);
    while (strText.GetLength() < 4)
        strText = "0" + strText;
    return strText;
}

int CItemRules::FirstFreeSequence(const std::vector<int>& used)
{
    std::vector<bool> taken(used.size() + 2, false);
    for (const int n : used)
        if (n > 0 && static_cast<size_t>(n) < taken.size())
            taken[static_cast<size_t>(n)] = true;
    int n = 1;
    while (taken[static_cast<size_t>(n)])
        ++n;
    return n;
}

std::vector<int> CItemRules::FreeSequences(std::vector<int> taken, size_t nWanted)
{
    std::sort(taken.begin(), taken.end());
    std::vector<int> free;
    free.reserve(nWanted);
    size_t nAt = 0;
    for (int n = 1; free.size() < nWanted; ++n)
    {
        while (nAt < taken.size() && taken[nAt] < n)
            ++nAt;
        if (nAt < taken.size() && taken[nAt] == n)
            continue;
        free.push_back(n);
    }
    return free;
}
