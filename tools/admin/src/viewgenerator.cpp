#include "admin/viewgenerator.h"

#include "admin/batchinsert.h"

#include "storage/viewpaths.h"
#include "storage/viewstatements.h"
#include "storage/itemrules.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{
struct CRowOut
{
    CString strPath;
    CString strCode;
    bool bPart = false;
};

// Depth first, so only the open path is held however many rows are made.
class CDeepWalk
{
public:
    CDeepWalk(const CString& strView, long nRows, int nChildren) : m_strView(strView), m_nK(nChildren)
    {
        // Finds the fewest levels whose full tree holds nRows. With 2 children and 10 rows the
        // levels add up to 2, 6 and 14, so the depth is 3.
        long nLevel = 1, nTotal = 0;
        while (nTotal < nRows)
        {
            nLevel *= m_nK;
            nTotal += nLevel;
            ++m_nDepth;
        }
        m_frames.push_back({strView, 0, 0});
    }
    bool Next(long nSeq, CRowOut& out)
    {
        // Drops each level whose children are all made, which leads back to the nearest ancestor
        // with room. With 2 children and depth 3, rows 1, 2 and 3 go down the levels, row 4 is
        // beside 3, and row 5 is back on level 2.
        while (!m_frames.empty() && m_frames.back().nNext >= m_nK)
            m_frames.pop_back();
        if (m_frames.empty())
            return false;
        CFrame& frame = m_frames.back();
        const int nLevel = frame.nLevel;
        ++frame.nNext;
        out.strPath = frame.strPath;
        out.strCode = CString::Formatted("第%d层节点%07ld", nLevel + 1, nSeq);
        const bool bLeafLevel = nLevel + 1 >= m_nDepth;
        // Parts go on the last level only, because an item bound to a part cannot have items below
        // it.
        out.bPart = bLeafLevel && nSeq % 3 == 0;
        // The push may move the frames, so from here on only the copied nLevel and the values in
        // out are used, not frame.
        if (!bLeafLevel)
            m_frames.push_back({CViewPaths::ChildPrefix(m_strView, out.strPath, out.strCode), 0, nLevel + 1});
        return true;
    }

private:
    struct CFrame
    {
        CString strPath; // PathName of the children still to make
        int nNext;
        int nLevel;
    };
    CString m_strView;
    int m_nK;
    int m_nDepth = 0;
    std::vector<CFrame> m_frames;
};

void WideRow(const CString& strView, long nIndex, int nChildren, CRowOut& out)
{
    // Each group takes nChildren + 1 indexes. With 1000 children, index 0 is the first top item, 1
    // to 1000 are its children and 1001 opens the second group.
    const long nGroup = nIndex / (nChildren + 1);
    const long nPos = nIndex % (nChildren + 1);
    const CString strTop = CString::Formatted("分类%06ld", nGroup + 1);
    if (nPos == 0)
    {
        out = {strView, strTop, false};
        return;
    }
    out = {strTop + "\\", CString::Formatted("资源%07ld", nIndex), nPos % 4 == 0};
}
} // namespace

long CViewGenerator::NextSequence(const _ConnectionPtr& pConnection, const CString& strDate)
{
    _RecordsetPtr pRecordset = ADORecordset::Create();
    pRecordset->Open(CViewStatements::SelectUpCodesWithPrefix(strDate), pConnection);
    long nMax = 0;
    for (; !pRecordset->IsEOF(); pRecordset->MoveNext())
    {
        const CString strCode = pRecordset->GetText(0);
        // Compared as numbers, since as text 10000 would sort before 9999. With no row found the
        // maximum stays 0 and the sequence starts at 1.
        nMax = std::max(nMax, std::atol(strCode.Mid(strDate.GetLength())));
    }
    pRecordset->Close();
    return nMax + 1;
}

long CViewGenerator::Generate(const _ConnectionPtr& pConnection, const COptions& options)
{
    if (options.strViewName.IsEmpty() || options.nRows < 1)
        throw std::invalid_argument("a view name and at least one row are needed"); // main checks both
    const int nK = options.nChildren > 0 ? options.nChildren : (options.shape == Deep ? 2 : 1000);
    if (options.shape == Deep && nK < 2)
        throw std::invalid_argument("a deep view needs at least 2 children per item");
    const CSqlStatement exists = CViewStatements::CountViews(options.strViewName);
    _RecordsetPtr pCheck = ADORecordset::Create();
    pCheck->Open(exists, pConnection);
    if (pCheck->GetCollect(0).ToInt64() > 0)
        throw _com_error(CString("视图已存在: ") + options.strViewName);
    pCheck->Close();

    const long nFirstSeq = NextSequence(pConnection, options.strDate);
    CDeepWalk deep(options.strViewName, options.nRows, nK);
    CViewItemRow row;
    row.strViewName = options.strViewName;
    long nMade = 0;
    auto fill = [&](std::vector<CString>& values)
    {
        if (nMade >= options.nRows)
            return false;
        CRowOut out;
        if (options.shape == Deep)
        {
            if (!deep.Next(nMade + 1, out))
                return false;
        }
        else
            WideRow(options.strViewName, nMade, nK, out);
        row.strPathName = out.strPath;
        row.strCode = out.strCode;
        row.strUpCode = options.strDate + CString::Formatted("%04ld", nFirstSeq + nMade);
        row.strCreateWay = out.bPart ? CItemRules::PartBoundWay() : CItemRules::ByHandWay();
        row.strPartCode = out.bPart ? out.strCode : CString();
        row.strProductDwgCode = out.bPart ? CString("CP-GEN") : CString();
        values = CViewStatements::InsertItem(row).values;
        ++nMade;
        // Ten million rows take most of a minute: show that it goes on, as check does.
        if (options.pProgress && options.nRows >= 100000 && nMade % (options.nRows / 10) == 0)
            std::fprintf(
                options.pProgress, "%s\n",
                CString::Formatted("gen-view: 已写入 %ld / %ld 行", nMade, options.nRows).ToUtf8().c_str());
        return true;
    };

    pConnection->BeginTrans();
    try
    {
        pConnection->Execute(
            CViewStatements::InsertView(options.strViewName, options.strViewName + " (生成)"));
        CBatchInsert::Run(pConnection, CViewStatements::InsertItem(row).strText, fill);
        pConnection->CommitTrans();
    }
    catch (...)
    {
        pConnection->RollbackTrans();
        throw;
    }
    return nMade;
}
